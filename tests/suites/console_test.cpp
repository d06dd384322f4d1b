// The program in conversation: on a terminal, with a client on pipes that
// answers only what it has been asked, and with standard output unwritable.

#include "named_rows.hpp"
#include "record_table.hpp"
#include "run.hpp"
#include "unique_fd.hpp"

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
#include <utility>
#include <vector>

namespace {

using record_table::prompt_texts;
using record_table::report_alone;

// What the program writes, and what is typed once it has.
struct Exchange {
    std::string prompt;
    std::string answer;
};

const std::vector<Exchange> example_answers = [] {
    std::vector<Exchange> exchanges;
    for (std::size_t i = 0; i < prompt_texts.size(); ++i)
        exchanges.push_back({std::string(prompt_texts[i]), record_table::example_answers.at(i) + "\n"});
    return exchanges;
}();

// What a terminal shows: each prompt, the echo of what was typed at it (the
// terminal's end-of-file key echoes nothing), then the report.
std::string terminal_transcript(std::span<const Exchange> exchanges, const std::string& report)
{
    std::string screen;
    for (const auto& [prompt, answer] : exchanges)
        (screen += prompt) += answer == "\x04" ? "" : answer;
    return screen + report;
}

// The report's last line, the closing rule: once it is out, the run is done.
const std::string closing_rule = [] {
    const std::string_view last = record_table::report_form.back().text;
    return std::string(last.substr(last.rfind('\n') + 1));
}();

// Talks to a running record: reads what it writes, types answers to it.
class Conversation {
public:
    // `to` may be empty (nothing to type) or the same terminal as `from`.
    Conversation(pid_t pid, UniqueFd from, UniqueFd to)
        : pid_(pid), from_(std::move(from)), to_(std::move(to))
    {
    }
    Conversation(Conversation&&) = default;
    Conversation(const Conversation&) = delete;
    Conversation& operator=(const Conversation&) = delete;
    Conversation& operator=(Conversation&&) = delete;
    ~Conversation()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            wait_record(pid_);
        }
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

    void type(std::string_view text) const
    {
        const int fd = to_.get() >= 0 ? to_.get() : from_.get();
        ASSERT_EQ(write(fd, text.data(), text.size()), ssize_t(text.size()));
    }

    void end_input() { to_.reset(); }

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
        pollfd fd{from_.get(), POLLIN, 0};
        if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0)
            return false;
        char chunk[4096];
        const auto got
            = read(from_.get(), chunk, sizeof chunk); // a terminal says EIO once the program is gone
        if (got <= 0)
            return false;
        seen_.append(chunk, static_cast<std::size_t>(got));
        return true;
    }

    pid_t pid_;
    UniqueFd from_;
    UniqueFd to_;
    std::string seen_;
};

// record on a new pseudo-terminal, as a user at a console would start it.
Conversation on_terminal()
{
    int controller_fd = -1;
    int terminal_fd = -1;
    if (openpty(&controller_fd, &terminal_fd, nullptr, nullptr, nullptr) != 0)
        throw std::runtime_error("openpty");
    UniqueFd controller{controller_fd};
    const UniqueFd terminal{terminal_fd};
    fcntl(controller.get(), F_SETFD, FD_CLOEXEC);
    fcntl(terminal.get(), F_SETFD, FD_CLOEXEC);
    const pid_t pid = start_record(terminal.get(), terminal.get(), terminal.get(), true);
    return Conversation{pid, std::move(controller), UniqueFd{}};
}

TEST(Terminal, EachPromptComesBeforeItsAnswerIsTyped)
{
    SCOPED_TRACE(record_table::where_expected);
    auto record = on_terminal();
    ASSERT_TRUE(record.answer_each(example_answers));
    EXPECT_EQ(record.finish(), 0);
    // The terminal echoes each answer and its Enter between the prompts.
    EXPECT_EQ(record.transcript(),
        terminal_transcript(example_answers, record_table::example.substr(record_table::prompts.size())));
}

TEST(Terminal, WhatANumberLeftIsTheNameWithoutAWait)
{
    SCOPED_TRACE(record_table::where_expected);
    // ".5" is the name at once: the age prompt follows with nothing more typed.
    const Exchange exchanges[] = {{std::string(prompt_texts[0]), "12.5\n"},
        {std::string(prompt_texts[1]) + std::string(prompt_texts[2]), "30\n"},
        {std::string(prompt_texts[3]), "1.8\n"}, {std::string(prompt_texts[4]), "70\n"}};
    auto record = on_terminal();
    ASSERT_TRUE(record.answer_each(exchanges));
    EXPECT_EQ(record.finish(), 0);
    EXPECT_EQ(record.transcript(),
        terminal_transcript(exchanges, report_alone("12", ".5", "30", "1.800000", "70.000000")));
}

TEST(Terminal, EndOfInputAtAPromptFinishesTheRun)
{
    SCOPED_TRACE(record_table::where_expected);
    // Ctrl-D, the terminal's end-of-file key, at the age prompt.
    const Exchange exchanges[] = {{std::string(prompt_texts[0]), "7\n"},
        {std::string(prompt_texts[1]), "Alex\n"}, {std::string(prompt_texts[2]), "\x04"}};
    auto record = on_terminal();
    ASSERT_TRUE(record.answer_each(exchanges));
    // Nothing more is read: the rest of the run follows at once.
    ASSERT_TRUE(record.wait_for(closing_rule)) << record.transcript();
    EXPECT_EQ(record.finish(), 0);
    EXPECT_EQ(record.transcript(),
        terminal_transcript(exchanges,
            std::string(prompt_texts[3]) + std::string(prompt_texts[4])
                + report_alone("7", "Alex", "0", "0.000000", "0.000000")));
}

// record with its standard input on a pipe that the test writes, and its
// standard output on a pipe that the test reads; standard error is the test's.
Conversation on_pipes(bool non_blocking_input = false)
{
    Pipe input = make_pipe();
    Pipe output = make_pipe();
    if (non_blocking_input)
        fcntl(input.read_end.get(), F_SETFL, fcntl(input.read_end.get(), F_GETFL) | O_NONBLOCK);
    const pid_t pid = start_record(input.read_end.get(), output.write_end.get(), 2);
    return Conversation{pid, std::move(output.read_end), std::move(input.write_end)};
}

TEST(Pipes, ClientThatAnswersOnlyWhatWasAskedGetsEveryPrompt)
{
    SCOPED_TRACE(record_table::where_expected);
    auto record = on_pipes();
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

    friend void PrintTo(const Unwritable& row, std::ostream* os) { *os << row.name; }
};

class WriteError : public testing::TestWithParam<Unwritable> {};

TEST_P(WriteError, IsReportedWithStatusOne)
{
    const auto& row = GetParam();
    Pipe input = make_pipe();
    Pipe errors = make_pipe();
    const UniqueFd out{row.stdout_path != nullptr ? open(row.stdout_path, O_WRONLY | O_CLOEXEC) : -1};
    if (row.stdout_path != nullptr) {
        ASSERT_GE(out.get(), 0);
    }
    const std::string_view answers = record_table::example_input;
    ASSERT_EQ(write(input.write_end.get(), answers.data(), answers.size()), ssize_t(answers.size()));
    input.write_end.reset();
    const pid_t pid = start_record(input.read_end.get(), out.get(), errors.write_end.get());
    Conversation record{pid, std::move(errors.read_end), UniqueFd{}};
    errors.write_end.reset();
    EXPECT_EQ(record.finish(), 1);
    EXPECT_EQ(record.transcript(), row.message);
}

INSTANTIATE_TEST_SUITE_P(Table, WriteError,
    testing::Values(Unwritable{"full_disk", "/dev/full", "record: write error: No space left on device\n"},
        Unwritable{"closed", nullptr, "record: write error: Bad file descriptor\n"}),
    RowName{});

// Standard input that cannot be read ends the input as its end does: the
// report follows at once, with nothing stored. The failure is told, as a
// failed write is, and after it, when both fail.
struct Unreadable {
    const char* name;
    const char* stdin_path; // nullptr: standard input closed
    int flags;
    const char* stdout_path; // nullptr: a pipe the test reads
    std::string_view out;
    std::string_view message;

    friend void PrintTo(const Unreadable& row, std::ostream* os) { *os << row.name; }
};

class ReadError : public testing::TestWithParam<Unreadable> {};

TEST_P(ReadError, IsReportedWithStatusOne)
{
    SCOPED_TRACE(record_table::where_expected);
    const auto& row = GetParam();
    Pipe output = make_pipe();
    Pipe errors = make_pipe();
    const UniqueFd in{row.stdin_path != nullptr ? open(row.stdin_path, row.flags | O_CLOEXEC) : -1};
    if (row.stdin_path != nullptr) {
        ASSERT_GE(in.get(), 0);
    }
    if (row.stdout_path != nullptr)
        output.write_end.reset(open(row.stdout_path, O_WRONLY | O_CLOEXEC));
    const pid_t pid = start_record(in.get(), output.write_end.get(), errors.write_end.get());
    Conversation record{pid, std::move(errors.read_end), UniqueFd{}};
    output.write_end.reset();
    errors.write_end.reset();
    EXPECT_EQ(record.finish(), 1);
    EXPECT_EQ(record.transcript(), row.message);
    // The report is far smaller than a pipe holds: it waits there whole.
    std::string report;
    char chunk[4096];
    for (ssize_t got = 0; (got = read(output.read_end.get(), chunk, sizeof chunk)) > 0;)
        report.append(chunk, static_cast<std::size_t>(got));
    EXPECT_EQ(report, row.out);
}

INSTANTIATE_TEST_SUITE_P(Table, ReadError,
    testing::Values(Unreadable{"closed", nullptr, 0, nullptr, record_table::nothing_read,
                        "record: read error: Bad file descriptor\n"},
        Unreadable{"a_directory", "/", O_RDONLY, nullptr, record_table::nothing_read,
            "record: read error: Is a directory\n"},
        Unreadable{"opened_for_writing", "/dev/null", O_WRONLY, nullptr, record_table::nothing_read,
            "record: read error: Bad file descriptor\n"},
        Unreadable{"and_a_write_error", "/", O_RDONLY, "/dev/full", "",
            "record: read error: Is a directory\nrecord: write error: No space left on device\n"}),
    RowName{});

// A parent may leave its streams non-blocking. An empty read then means
// "not yet", not the end: the answers that come later must be read, and
// the end that comes later must still end the run.
struct LateInput {
    const char* name;
    std::string_view answers; // typed after a wait, then the input ends
    std::string expected;

    friend void PrintTo(const LateInput& row, std::ostream* os) { *os << row.name; }
};

class NonBlockingInput : public testing::TestWithParam<LateInput> {};

TEST_P(NonBlockingInput, ArrivesLaterAndIsRead)
{
    SCOPED_TRACE(record_table::where_expected);
    const auto& row = GetParam();
    auto record = on_pipes(true);
    ASSERT_TRUE(record.wait_for(prompt_texts[0]));
    // Long enough for a reader that takes "not yet" for the end to finish
    // the whole run; a correct one waits whatever the delay.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    record.type(row.answers);
    // And the end after another wait, so that it too finds the reader
    // waiting, not reading.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    record.end_input();
    EXPECT_EQ(record.finish(), 0);
    EXPECT_EQ(record.transcript(), row.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, NonBlockingInput,
    testing::Values(LateInput{"every_answer", record_table::example_input, record_table::example},
        // Ends after a wait: a reader that then takes an empty read for
        // "not yet" again would never finish.
        LateInput{"ends_early", "7\nAlex\n", record_table::report("7", "Alex", "0", "0.000000", "0.000000")}),
    RowName{});

// A full non-blocking standard output means "wait", not a write error.
TEST(NonBlocking, OutputToAFullPipeWaitsForTheReader)
{
    SCOPED_TRACE(record_table::where_expected);
    Pipe input = make_pipe();
    Pipe output = make_pipe();
    Pipe errors = make_pipe();
    ASSERT_EQ(fcntl(output.write_end.get(), F_SETFL, fcntl(output.write_end.get(), F_GETFL) | O_NONBLOCK), 0);
    // Fill the pipe, so that the program's first write finds no room.
    const std::string chunk(4096, 'x');
    std::size_t filler = 0;
    for (ssize_t written = 0; written >= 0;
         written = write(output.write_end.get(), chunk.data(), chunk.size()))
        filler += static_cast<std::size_t>(written);
    ASSERT_EQ(errno, EAGAIN);
    const std::string_view answers = record_table::example_input;
    ASSERT_EQ(write(input.write_end.get(), answers.data(), answers.size()), ssize_t(answers.size()));
    input.write_end.reset();
    const pid_t pid = start_record(input.read_end.get(), output.write_end.get(), errors.write_end.get());
    Conversation errors_of{pid, std::move(errors.read_end), UniqueFd{}};
    input.read_end.reset();
    output.write_end.reset();
    errors.write_end.reset();

    // Drain slowly, a little at a time, until the program closes its end.
    std::string drained;
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        pollfd ready{output.read_end.get(), POLLIN, 0};
        ASSERT_GT(poll(&ready, 1, 10000), 0) << "no output for ten seconds";
        char bytes[997];
        const auto got = read(output.read_end.get(), bytes, sizeof bytes);
        if (got <= 0)
            break;
        drained.append(bytes, static_cast<std::size_t>(got));
    }
    EXPECT_EQ(errors_of.finish(), 0);
    EXPECT_EQ(errors_of.transcript(), "");
    EXPECT_EQ(drained, std::string(filler, 'x') + record_table::example);
}

} // namespace
