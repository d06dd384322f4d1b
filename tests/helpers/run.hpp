#pragma once

#include <string>
#include <string_view>
#include <vector>

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Where standard input comes from: a pipe, or a file redirected to it (the
// C runtime on Windows treats the two differently).
enum class Stdin { pipe, file };

inline const char* describe(Stdin from)
{
    return from == Stdin::pipe ? "a pipe" : "a file";
}

// Starts the built record with `args`, feeds it `input` on standard input,
// and collects what it writes to files or pipes until it exits.
RunResult run(const std::vector<std::string>& args, std::string_view input, Stdin from = Stdin::pipe);

#ifdef _WIN32
// The built record.exe, beside the test program.
std::string record_path();
#else
#include <sys/types.h>

// Starts the built record with the given descriptors as its standard
// streams; -1 leaves that stream closed. `own_session` makes it the leader
// of a new session, as a program started on a terminal is.
pid_t start_record(int in, int out, int err, bool own_session = false);

// Waits for it; its exit status, or 128 + the signal that ended it.
int wait_record(pid_t pid);
#endif
