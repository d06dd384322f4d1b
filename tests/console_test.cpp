// The program in conversation: on a terminal, with a client on pipes that
// answers only what it has been asked, and with standard output unwritable.

#include "record_table.hpp"
#include "run.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <span>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

struct Exchange {
    std::string_view prompt;
    std::string_view answer;
};

const Exchange example_answers[] = {{"Input No. :", "7\n"}, {"\nInput Your Name :", "Alex\n"},
    {"\nInput Your Age :", "21\n"}, {"\nInput Your High :", "1.75\n"}, {"\nInput Your Weight :", "65.3\n"}};

// Talks to a running record: reads what it writes, types answers to it.
class Conversation {
public:
    Conversation(pid_t pid, int from, int to) : pid_(pid), from_(from), to_(to) {}
    Conversation(const Conversation&) = delete;
    Conversation& operator=(const Conversation&) = delete;
    ~Conversation()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            wait_record(pid_);
        }
        close(from_);
        if (to_ != from_ && to_ >= 0)
            close(to_);
    }

    // Reads until the transcript so far ends with `text`; false if that
    // takes more than ten seconds or the output ends first.
    bool wait_for(std::string_view text)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!transcript().ends_with(text)) {
            if (!read_some(deadline))
                return false;
        }
        return true;
    }

    // Waits for each prompt, then types its answer.
    testing::AssertionResult answer_each(std::span<const Exchange> exchanges)
    {
        for (const auto& [prompt, answer] : exchanges) {
            if (!wait_for(prompt))
                return testing::AssertionFailure() << "no prompt \"" << prompt << "\" in:\n" << transcript();
            type(answer);
        }
        return testing::AssertionSuccess();
    }

    void type(std::string_view text)
    {
        ASSERT_EQ(write(to_, text.data(), text.size()), ssize_t(text.size()));
    }

    void end_input()
    {
        close(to_);
        to_ = -1;
    }

    // Reads to the end of the output and waits for the exit status. A run
    // that has not ended within ten seconds is killed: a hang fails the
    // test (status 128 + SIGKILL) instead of blocking it.
    int finish()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (read_some(deadline)) {}
        siginfo_t ended{};
        if (waitid(P_PID, static_cast<id_t>(pid_), &ended, WEXITED | WNOHANG | WNOWAIT) == 0
            && ended.si_pid == 0)
            kill(pid_, SIGKILL);
        const int status = wait_record(pid_);
        pid_ = 0;
        return status;
    }

    // The output so far; a terminal's CR LF read as one line break.
    std::string transcript() const
    {
        std::string text;
        for (std::size_t i = 0; i < seen_.size(); ++i) {
            if (seen_[i] != '\r' || i + 1 == seen_.size() || seen_[i + 1] != '\n')
                text += seen_[i];
        }
        return text;
    }

private:
    bool read_some(std::chrono::steady_clock::time_point deadline)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd fd{from_, POLLIN, 0};
        if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char chunk[4096];
        const auto got = read(from_, chunk, sizeof chunk); // a terminal says EIO once the program is gone
        if (got <= 0)
            return false;
        seen_.append(chunk, static_cast<std::size_t>(got));
        return true;
    }

    pid_t pid_;
    int from_;
    int to_;
    std::string seen_;
};

// record on a new pseudo-terminal, as a user at a console would start it.
Conversation on_terminal()
{
    int controller = -1;
    int terminal = -1;
    if (openpty(&controller, &terminal, nullptr, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty");
    fcntl(controller, F_SETFD, FD_CLOEXEC);
    fcntl(terminal, F_SETFD, FD_CLOEXEC);
    const pid_t pid = start_record(terminal, terminal, terminal, true);
    close(terminal);
    return Conversation{pid, controller, controller};
}

TEST(Terminal, EachPromptComesBeforeItsAnswerIsTyped)
{
    auto record = on_terminal();
    ASSERT_TRUE(record.answer_each(example_answers));
    EXPECT_EQ(record.finish(), 0);
    // The terminal echoes each answer and its Enter between the prompts.
    EXPECT_EQ(record.transcript(),
        "Input No. :7\n"
        "\n"
        "Input Your Name :Alex\n"
        "\n"
        "Input Your Age :21\n"
        "\n"
        "Input Your High :1.75\n"
        "\n"
        "Input Your Weight :65.3\n"
        "----------Program By . Alex:----------\n"
        "----------Welocome everyone.--------------------\n"
        "Your No. 7\n"
        ":Your Name. Alex\n"
        ":Your Age. 21\n"
        ":Your High. 1.750000\n"
        ":Your Weight. 65.300003\n"
        ":--------------------");
}

TEST(Terminal, WhatANumberLeftIsTheNameWithoutAWait)
{
    // ".5" is the name at once: the age prompt follows with nothing more typed.
    const Exchange exchanges[]
        = {{"Input No. :", "12.5\n"}, {"\nInput Your Name :\nInput Your Age :", "30\n"},
            {"\nInput Your High :", "1.8\n"}, {"\nInput Your Weight :", "70\n"}};
    auto record = on_terminal();
    ASSERT_TRUE(record.answer_each(exchanges));
    EXPECT_EQ(record.finish(), 0);
    EXPECT_EQ(record.transcript(),
        "Input No. :12.5\n\nInput Your Name :\nInput Your Age :30\n\n"
        "Input Your High :1.8\n\nInput Your Weight :70\n"
        "----------Program By . .5:----------\n"
        "----------Welocome everyone.--------------------\n"
        "Your No. 12\n:Your Name. .5\n:Your Age. 30\n"
        ":Your High. 1.800000\n:Your Weight. 70.000000\n:--------------------");
}

TEST(Terminal, EndOfInputAtAPromptFinishesTheRun)
{
    // Ctrl-D, the terminal's end-of-file key, at the age prompt.
    const Exchange exchanges[]
        = {{"Input No. :", "7\n"}, {"\nInput Your Name :", "Alex\n"}, {"\nInput Your Age :", "\x04"}};
    auto record = on_terminal();
    ASSERT_TRUE(record.answer_each(exchanges));
    // Nothing more is read: the rest of the run follows at once.
    ASSERT_TRUE(record.wait_for(":--------------------")) << record.transcript();
    EXPECT_EQ(record.finish(), 0);
    EXPECT_EQ(record.transcript(),
        "Input No. :7\n\nInput Your Name :Alex\n\nInput Your Age :"
        "\nInput Your High :\nInput Your Weight :"
        "----------Program By . Alex:----------\n"
        "----------Welocome everyone.--------------------\n"
        "Your No. 7\n:Your Name. Alex\n:Your Age. 0\n"
        ":Your High. 0.000000\n:Your Weight. 0.000000\n:--------------------");
}

TEST(Pipes, ClientThatAnswersOnlyWhatWasAskedGetsEveryPrompt)
{
    int to_child[2];
    int from_child[2];
    ASSERT_EQ(pipe2(to_child, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(from_child, O_CLOEXEC), 0);
    const pid_t pid = start_record(to_child[0], from_child[1], 2);
    close(to_child[0]);
    close(from_child[1]);
    Conversation record{pid, from_child[0], to_child[1]};
    ASSERT_TRUE(record.answer_each(example_answers));
    record.end_input();
    EXPECT_EQ(record.finish(), 0);
    EXPECT_EQ(record.transcript(), record_table::example);
}

// Standard output that cannot be written: the run says so and fails.
struct Unwritable {
    const char* name;
    const char* stdout_path; // nullptr: standard output closed
    std::string_view message;
};

class WriteError : public testing::TestWithParam<Unwritable> {};

TEST_P(WriteError, IsReportedWithStatusOne)
{
    const auto& row = GetParam();
    int input[2];
    int errors[2];
    ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(errors, O_CLOEXEC), 0);
    const int out = row.stdout_path != nullptr ? open(row.stdout_path, O_WRONLY | O_CLOEXEC) : -1;
    if (row.stdout_path != nullptr) {
        ASSERT_GE(out, 0);
    }
    const std::string_view answers = "7\nAlex\n21\n1.75\n65.3\n";
    ASSERT_EQ(write(input[1], answers.data(), answers.size()), ssize_t(answers.size()));
    close(input[1]);
    const pid_t pid = start_record(input[0], out, errors[1]);
    close(input[0]);
    close(errors[1]);
    if (out >= 0)
        close(out);
    Conversation record{pid, errors[0], -1};
    EXPECT_EQ(record.finish(), 1);
    EXPECT_EQ(record.transcript(), row.message);
}

INSTANTIATE_TEST_SUITE_P(Table, WriteError,
    testing::Values(Unwritable{"full_disk", "/dev/full", "record: write error: No space left on device\n"},
        Unwritable{"closed", nullptr, "record: write error: Bad file descriptor\n"}),
    [](const testing::TestParamInfo<Unwritable>& info) { return info.param.name; });

// Standard input that cannot be read is the end of input: the report
// follows at once, with nothing stored.
struct Unreadable {
    const char* name;
    const char* stdin_path; // nullptr: standard input closed
    int flags;
};

class ReadError : public testing::TestWithParam<Unreadable> {};

TEST_P(ReadError, EndsTheInput)
{
    const auto& row = GetParam();
    int output[2];
    ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
    const int in = row.stdin_path != nullptr ? open(row.stdin_path, row.flags | O_CLOEXEC) : -1;
    if (row.stdin_path != nullptr) {
        ASSERT_GE(in, 0);
    }
    const pid_t pid = start_record(in, output[1], output[1]);
    close(output[1]);
    if (in >= 0)
        close(in);
    Conversation record{pid, output[0], -1};
    EXPECT_EQ(record.finish(), 0);
    EXPECT_EQ(record.transcript(), record_table::nothing_read);
}

INSTANTIATE_TEST_SUITE_P(Table, ReadError,
    testing::Values(Unreadable{"closed", nullptr, 0}, Unreadable{"a_directory", "/", O_RDONLY},
        Unreadable{"opened_for_writing", "/dev/null", O_WRONLY}),
    [](const testing::TestParamInfo<Unreadable>& info) { return info.param.name; });

void make_non_blocking(int fd)
{
    ASSERT_EQ(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK), 0);
}

// A parent may leave its streams non-blocking. An empty read then means
// "not yet", not the end: the answers that come later must be read.
TEST(NonBlocking, InputThatArrivesLaterIsRead)
{
    int to_child[2];
    int from_child[2];
    ASSERT_EQ(pipe2(to_child, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(from_child, O_CLOEXEC), 0);
    make_non_blocking(to_child[0]);
    const pid_t pid = start_record(to_child[0], from_child[1], 2);
    close(to_child[0]);
    close(from_child[1]);
    Conversation record{pid, from_child[0], to_child[1]};
    ASSERT_TRUE(record.wait_for("Input No. :"));
    // Long enough for a reader that takes "not yet" for the end to finish
    // the whole run; a correct one waits whatever the delay.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    record.type("7\nAlex\n21\n1.75\n65.3\n");
    record.end_input();
    EXPECT_EQ(record.finish(), 0);
    EXPECT_EQ(record.transcript(), record_table::example);
}

// A full non-blocking standard output means "wait", not a write error.
TEST(NonBlocking, OutputToAFullPipeWaitsForTheReader)
{
    int input[2];
    int output[2];
    int errors[2];
    ASSERT_EQ(pipe2(input, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(output, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(errors, O_CLOEXEC), 0);
    make_non_blocking(output[1]);
    // Fill the pipe, so that the program's first write finds no room.
    const std::string chunk(4096, 'x');
    std::size_t filler = 0;
    for (ssize_t written = 0; written >= 0; written = write(output[1], chunk.data(), chunk.size()))
        filler += static_cast<std::size_t>(written);
    ASSERT_EQ(errno, EAGAIN);
    const std::string_view answers = "7\nAlex\n21\n1.75\n65.3\n";
    ASSERT_EQ(write(input[1], answers.data(), answers.size()), ssize_t(answers.size()));
    close(input[1]);
    const pid_t pid = start_record(input[0], output[1], errors[1]);
    close(input[0]);
    close(output[1]);
    close(errors[1]);

    // Drain slowly, a little at a time, until the program closes its end.
    std::string drained;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        pollfd ready{output[0], POLLIN, 0};
        ASSERT_GT(poll(&ready, 1, 10000), 0) << "no output for ten seconds";
        char bytes[997];
        const auto got = read(output[0], bytes, sizeof bytes);
        if (got <= 0)
            break;
        drained.append(bytes, static_cast<std::size_t>(got));
    }
    close(output[0]);
    Conversation errors_of{pid, errors[0], -1};
    EXPECT_EQ(errors_of.finish(), 0);
    EXPECT_EQ(errors_of.transcript(), "");
    EXPECT_EQ(drained, std::string(filler, 'x') + record_table::example);
}

} // namespace
