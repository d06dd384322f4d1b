/*
 * Runs the built program through Win32 and hands back its exit code with what it wrote to standard
 * output and standard error. Both outputs go to temporary files, not pipes, so the child cannot
 * stall on a full pipe while run() is still writing its input. The order in run() matters: a file
 * input is filled before the start, a piped one is written after it, and the outputs are read once
 * the process has ended.
 */
#include "run.hpp"

#include <stdexcept>
#include <string>
#include <windows.h>

namespace {

// Throws `what` as it stands, without the system's error code; a caller that wants the code puts
// it in the text, as run() does.
void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(what);
}

// A temporary file the child can inherit as one of its standard streams.
class StreamFile {
public:
    StreamFile()
    {
        char directory[MAX_PATH];
        // A unique number of 0 makes GetTempFileNameA pick a free name and create the file, so
        // CREATE_ALWAYS below opens one that already exists.
        check(GetTempPathA(MAX_PATH, directory) != 0 && GetTempFileNameA(directory, "rec", 0, path_) != 0,
            "temporary file name");
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        handle_ = CreateFileA(path_, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
            &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        check(handle_ != INVALID_HANDLE_VALUE, "temporary file");
    }
    StreamFile(const StreamFile&) = delete;
    StreamFile& operator=(const StreamFile&) = delete;
    ~StreamFile() { CloseHandle(handle_); }

    HANDLE handle() const { return handle_; }

    void write_all(std::string_view bytes)
    {
        DWORD written = 0;
        check(WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)
                && written == bytes.size(),
            "write");
        // An inherited handle shares its file position with this one, so without this the child
        // would start at the end and read nothing.
        rewind();
    }

    std::string read_all()
    {
        rewind();
        std::string text;
        char chunk[65536];
        DWORD got = 0;
        while (ReadFile(handle_, chunk, sizeof chunk, &got, nullptr) && got > 0)
            text.append(chunk, got);
        return text;
    }

private:
    void rewind() { SetFilePointer(handle_, 0, nullptr, FILE_BEGIN); }

    char path_[MAX_PATH] = {};
    HANDLE handle_;
};

// A pipe whose read end the child inherits; the write end stays here.
class InputPipe {
public:
    InputPipe()
    {
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        // Both ends are created inheritable, then the write end is taken back: a copy of it in the
        // child would keep the pipe open, and the child would never see the end of its input.
        check(CreatePipe(&read_end_, &write_end_, &inheritable, 0) != 0
                && SetHandleInformation(write_end_, HANDLE_FLAG_INHERIT, 0) != 0,
            "pipe");
    }
    InputPipe(const InputPipe&) = delete;
    InputPipe& operator=(const InputPipe&) = delete;
    ~InputPipe()
    {
        close_read_end();
        close_write_end();
    }

    HANDLE read_end() const { return read_end_; }

    void close_read_end() { close(read_end_); }

    // Writes what the child reads, then the end of input. A child that is
    // done before it read everything breaks the pipe; the rest is dropped.
    void write_all_then_close(std::string_view bytes)
    {
        while (!bytes.empty()) {
            DWORD written = 0;
            if (!WriteFile(write_end_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
                break;
            bytes.remove_prefix(written);
        }
        close_write_end();
    }

private:
    void close_write_end() { close(write_end_); }
    // Takes the member by reference and clears it, so the destructor can close again after
    // write_all_then_close() without closing a handle twice.
    static void close(HANDLE& handle)
    {
        if (handle != nullptr)
            CloseHandle(handle);
        handle = nullptr;
    }

    HANDLE read_end_ = nullptr;
    HANDLE write_end_ = nullptr;
};

} // namespace

std::string record_path()
{
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A path that does not fit is cut and reported with the buffer's size, hence the upper bound.
    check(length > 0 && length < MAX_PATH, "module path");
    std::string directory(path, length);
    // The + 1 keeps the separator; with none found, npos + 1 wraps to 0 and the directory is
    // empty.
    return directory.substr(0, directory.find_last_of("\\/") + 1) + RECORD_BINARY;
}

RunResult run(const std::vector<std::string>& args, std::string_view input, Stdin from)
{
    StreamFile in;
    InputPipe pipe;
    StreamFile out;
    StreamFile err;
    if (from == Stdin::file)
        in.write_all(input);

    const std::string program = record_path();
    std::string command_line = "\"" + program + "\"";
    for (const auto& arg : args)
        command_line += " \"" + arg + "\"";

    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = from == Stdin::file ? in.handle() : pipe.read_end();
    startup.hStdOutput = out.handle();
    startup.hStdError = err.handle();
    PROCESS_INFORMATION process{};
    // Under Wine, CreateProcess has now and then failed on a loaded machine
    // and worked when called again; a program that cannot start at all
    // still fails the test, with the error's code.
    DWORD error = 0;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (CreateProcessA(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                &startup, &process)) {
            // Clears the code of an earlier failed attempt, so a start that works the second time
            // passes the check below.
            error = 0;
            break;
        }
        error = GetLastError();
        Sleep(200);
    }
    check(error == 0, ("could not start " + program + ": error " + std::to_string(error)).c_str());
    // While this process held a read end, writing to a child that has exited would not fail, and
    // could block once the pipe was full.
    pipe.close_read_end();
    if (from == Stdin::pipe)
        pipe.write_all_then_close(input);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exit_code = 0;
    GetExitCodeProcess(process.hProcess, &exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);

    RunResult result;
    // Codes above INT_MAX turn negative: an access violation, 0xC0000005, becomes -1073741819.
    result.status = static_cast<int>(exit_code);
    result.out = out.read_all();
    result.err = err.read_all();
    return result;
}
