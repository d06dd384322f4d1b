#include "generated/record_command.hpp"
#include "run.hpp"
#include "unique_fd.hpp"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void check(bool ok, const char* what)
{
    if (!ok)
        throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// Starts the built record (through the cross emulator, where there is one)
// with the given descriptors as its standard streams. A program that could
// not be started is an exception here, never an exit status. posix_spawn
// says so itself when it runs the program; when an emulator runs it,
// posix_spawn may report a failed exec only as a child that exits with 127
// (qemu-user cannot share the parent's memory with the child), so the two
// files the command names are checked first: the program it starts (the
// emulator, where there is one) and the built record. posix_spawn rather than fork:
// under qemu-user for i386, a forked child hangs before it can exec.
pid_t spawn_record(const std::vector<std::string>& args, int in, int out, int err, bool own_session)
{
    std::vector<std::string> argv_strings(std::begin(record_command), std::end(record_command));
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    argv.reserve(argv_strings.size() + 1);
    for (auto& arg : argv_strings)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::string command_line;
    for (const auto& arg : argv_strings)
        command_line += (command_line.empty() ? "" : " ") + arg;
    const auto could_not_start = [&](int error) {
        return std::runtime_error("could not start " + command_line + ": " + std::strerror(error));
    };
    if (access(argv[0], X_OK) != 0 || access(std::end(record_command)[-1], R_OK) != 0)
        throw could_not_start(errno);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const int streams[3] = {in, out, err};
    for (int target = 0; target < 3; ++target) {
        if (streams[target] < 0)
            posix_spawn_file_actions_addclose(&actions, target);
        else
            posix_spawn_file_actions_adddup2(&actions, streams[target], target);
    }

    // The test ignores SIGPIPE (a child that exits before it read all its
    // input must not kill it); the child gets the default back.
    static_cast<void>(std::signal(SIGPIPE, SIG_IGN));
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t pipe_signal;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &pipe_signal);
    posix_spawnattr_setflags(
        &attributes, static_cast<short>(POSIX_SPAWN_SETSIGDEF | (own_session ? POSIX_SPAWN_SETSID : 0)));

    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0)
        throw could_not_start(spawned);
    return pid;
}

// A file that holds `bytes`, read from its start; it has no name left.
UniqueFd file_holding(std::string_view bytes)
{
    std::FILE* const stream = std::tmpfile();
    check(stream != nullptr, "tmpfile");
    UniqueFd file{fcntl(fileno(stream), F_DUPFD_CLOEXEC, 0)};
    static_cast<void>(std::fclose(stream));
    check(file.get() >= 0, "fcntl");
    while (!bytes.empty()) {
        const auto written = write(file.get(), bytes.data(), bytes.size());
        check(written > 0, "write");
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    check(lseek(file.get(), 0, SEEK_SET) == 0, "lseek");
    return file;
}

} // namespace

pid_t start_record(int in, int out, int err, bool own_session)
{
    return spawn_record({}, in, out, err, own_session);
}

int wait_record(pid_t pid)
{
    int wait_status = 0;
    while (waitpid(pid, &wait_status, 0) < 0)
        check(errno == EINTR, "waitpid");
    return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : 128 + WTERMSIG(wait_status);
}

RunResult run(const std::vector<std::string>& args, std::string_view input, Stdin from)
{
    Pipe to_child = make_pipe();
    UniqueFd input_file;
    if (from == Stdin::file) {
        input_file = file_holding(input);
        input = {};
    }
    Pipe from_child = make_pipe();
    Pipe errors_from_child = make_pipe();
    const pid_t pid = spawn_record(args, from == Stdin::file ? input_file.get() : to_child.read_end.get(),
        from_child.write_end.get(), errors_from_child.write_end.get(), false);
    input_file.reset();
    to_child.read_end.reset();
    from_child.write_end.reset();
    errors_from_child.write_end.reset();

    // Feed and drain at once, so that neither side can fill a pipe and stall.
    RunResult result;
    UniqueFd* ends[3] = {&to_child.write_end, &from_child.read_end, &errors_from_child.read_end};
    std::string* sinks[3] = {nullptr, &result.out, &result.err};
    if (input.empty())
        to_child.write_end.reset();
    for (;;) {
        pollfd fds[3]
            = {{ends[0]->get(), POLLOUT, 0}, {ends[1]->get(), POLLIN, 0}, {ends[2]->get(), POLLIN, 0}};
        if (fds[0].fd < 0 && fds[1].fd < 0 && fds[2].fd < 0)
            break;
        if (poll(fds, 3, -1) < 0) {
            check(errno == EINTR, "poll");
            continue;
        }
        if (fds[0].fd >= 0 && fds[0].revents != 0) {
            const auto written = write(fds[0].fd, input.data(), input.size());
            if (written > 0)
                input.remove_prefix(static_cast<std::size_t>(written));
            if (written < 0 || input.empty())
                ends[0]->reset();
        }
        for (int i = 1; i < 3; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char chunk[65536];
            const auto got = read(fds[i].fd, chunk, sizeof chunk);
            if (got > 0)
                sinks[i]->append(chunk, static_cast<std::size_t>(got));
            else
                ends[i]->reset();
        }
    }
    result.status = wait_record(pid);
    return result;
}
