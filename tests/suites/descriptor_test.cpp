// The real reads and writes, through real descriptors, where every other
// suite has the stand-in: a non-blocking descriptor that is not ready yet
// is waited on, never reported as a failure, a blocking read or write
// that a signal interrupts is made again, and a write that the descriptor
// takes only in part goes on from where it stopped, every byte once and
// in order. The other end is a timer's signal, whose handler
// reads or writes a little each time it comes, in this one process: under
// qemu-user (i386) a new thread, or a forked child, never runs.

#include "descriptor.hpp"
#include "unique_fd.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

void set_non_blocking(int fd, bool non_blocking)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, non_blocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) != 0)
        throw std::runtime_error("fcntl");
}

void make_non_blocking(int fd)
{
    set_non_blocking(fd, true);
}

// Bytes that differ from their neighbours, so that a piece sent from the
// wrong place, twice or not at all shows.
std::string numbered_bytes(std::size_t size)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

// The peer, as a signal handler sees it: static, as nothing else is safe
// to touch there.
constexpr std::size_t peer_room = 1 << 20;
constexpr std::size_t piece_size = 1000;
int peer_fd = -1;
char peer_bytes[peer_room];
std::size_t peer_count = 0;

// A slow reader: a small piece at each signal.
extern "C" void read_a_piece(int /*signal*/)
{
    const int saved = errno;
    const ssize_t got = read(peer_fd, peer_bytes + peer_count, std::min(piece_size, peer_room - peer_count));
    if (got > 0)
        peer_count += static_cast<std::size_t>(got);
    errno = saved;
}

// All that the peer's end holds now.
void drain_peer()
{
    while (peer_count < peer_room) {
        const std::size_t before = peer_count;
        read_a_piece(0);
        if (peer_count == before)
            break;
    }
}

// A late writer: its text, then the end.
ssize_t peer_written = 0;
extern "C" void write_late(int /*signal*/)
{
    const int saved = errno;
    peer_written = write(peer_fd, peer_bytes, peer_count);
    static_cast<void>(close(peer_fd));
    errno = saved;
}

// The signals that have come since a test began. The peers below act only
// from the `acting_signal`-th on, so that by then one has come while the
// call waited, and interrupted it, even where the machine's load let the
// call begin late (a signal before the call interrupts nothing).
volatile std::sig_atomic_t signals_seen = 0;
constexpr std::sig_atomic_t acting_signal = 3;

// A late writer, after the signals that interrupt the reader's wait.
extern "C" void write_after_interruptions(int signal)
{
    signals_seen = signals_seen + 1;
    if (signals_seen == acting_signal)
        write_late(signal);
}

// A late reader, after the signals that interrupt the writer's wait: from
// then on, all that the pipe holds at each signal.
extern "C" void drain_after_interruptions(int /*signal*/)
{
    signals_seen = signals_seen + 1;
    if (signals_seen < acting_signal)
        return;
    drain_peer();
}

// Runs `handler` on SIGALRM after `first_microseconds`, then every
// `interval_microseconds` (0: once), until it goes out of scope. Without
// SA_RESTART, so that a wait is interrupted as any signal may interrupt it.
class Timer {
public:
    Timer(void (*handler)(int), long first_microseconds, long interval_microseconds)
    {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        if (sigaction(SIGALRM, &action, &previous_) != 0)
            throw std::runtime_error("sigaction");
        const itimerval times{{0, interval_microseconds}, {0, first_microseconds}};
        if (setitimer(ITIMER_REAL, &times, nullptr) != 0)
            throw std::runtime_error("setitimer");
    }
    ~Timer()
    {
        const itimerval stopped{};
        static_cast<void>(setitimer(ITIMER_REAL, &stopped, nullptr));
        static_cast<void>(sigaction(SIGALRM, &previous_, nullptr));
    }
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

private:
    struct sigaction previous_ {};
};

TEST(WriteAll, SendsEveryByteOnceInOrderThroughPartialWrites)
{
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    UniqueFd writer{ends[0]};
    UniqueFd reader{ends[1]};
    make_non_blocking(writer.get());
    make_non_blocking(reader.get());
    // A small send buffer, and many times its size to send: the writes
    // can only be partial, and the full buffer answers EAGAIN.
    int buffer_size = 4096;
    ASSERT_EQ(setsockopt(writer.get(), SOL_SOCKET, SO_SNDBUF, &buffer_size, sizeof buffer_size), 0);
    socklen_t length = sizeof buffer_size;
    ASSERT_EQ(getsockopt(writer.get(), SOL_SOCKET, SO_SNDBUF, &buffer_size, &length), 0);
    const std::string sent = numbered_bytes(32 * static_cast<std::size_t>(buffer_size) + 1);
    ASSERT_LT(sent.size(), peer_room);
    peer_fd = reader.get();
    peer_count = 0;

    int error = 0;
    {
        // The reader is slower than the writer: a piece a millisecond.
        const Timer slow_reader(read_a_piece, 1000, 1000);
        error = write_all(writer.get(), sent.data(), sent.size());
    }
    writer.reset();
    drain_peer();

    EXPECT_EQ(error, 0);
    ASSERT_EQ(peer_count, sent.size());
    EXPECT_TRUE(std::string(peer_bytes, peer_count) == sent)
        << "the bytes arrived, but not as they were sent";
}

// The loop's own bounds: nothing to write, and the fewest bytes that each
// take a call of their own.
TEST(WriteAll, SendsTheShortestTextsWhole)
{
    for (const std::size_t size : {0U, 1U, 2U}) {
        Pipe pipe = make_pipe();
        const std::string sent = numbered_bytes(size);
        EXPECT_EQ(write_all(pipe.write_end.get(), sent.data(), sent.size()), 0);
        pipe.write_end.reset();
        std::string received(size + 1, '\0');
        const ssize_t got = read(pipe.read_end.get(), received.data(), received.size());
        ASSERT_GE(got, 0);
        received.resize(static_cast<std::size_t>(got));
        EXPECT_EQ(received, sent) << "for " << size << " bytes";
    }
}

TEST(ReadSome, WaitsOnANonBlockingDescriptorUntilDataComes)
{
    Pipe pipe = make_pipe();
    make_non_blocking(pipe.read_end.get());
    peer_fd = pipe.write_end.release();
    const std::string_view late = "late";
    std::copy(late.begin(), late.end(), peer_bytes);
    peer_count = late.size();
    peer_written = 0;

    char into[16];
    ReadResult first{};
    ReadResult end{};
    {
        // The writer comes a tenth of a second after the read began.
        const Timer late_writer(write_late, 100'000, 0);
        first = read_some(pipe.read_end.get(), into, sizeof into);
        end = read_some(pipe.read_end.get(), into + first.count, sizeof into - first.count);
    }

    ASSERT_EQ(peer_written, static_cast<ssize_t>(late.size()));
    EXPECT_EQ(first.error, 0) << "a descriptor not ready yet was reported as failed";
    EXPECT_EQ(std::string_view(into, first.count), late);
    EXPECT_EQ(end.count, 0U);
    EXPECT_EQ(end.error, 0);
}

TEST(ReadSome, ReadsAgainWhenASignalInterruptsTheWait)
{
    Pipe pipe = make_pipe();
    peer_fd = pipe.write_end.release();
    const std::string_view late = "late";
    std::copy(late.begin(), late.end(), peer_bytes);
    peer_count = late.size();
    peer_written = 0;
    signals_seen = 0;

    char into[16];
    ReadResult got{};
    {
        // A signal every 20 ms, on a read that waits: the text comes with
        // the third.
        const Timer interrupting_writer(write_after_interruptions, 20'000, 20'000);
        got = read_some(pipe.read_end.get(), into, sizeof into);
    }

    ASSERT_EQ(peer_written, static_cast<ssize_t>(late.size()));
    EXPECT_EQ(got.error, 0) << "a read that a signal interrupted was reported as failed";
    EXPECT_EQ(std::string_view(into, got.count), late);
}

TEST(WriteAll, WritesAgainWhenASignalInterruptsTheWait)
{
    Pipe pipe = make_pipe();
    make_non_blocking(pipe.read_end.get());
    // The pipe filled to its last byte, then blocking again: the write waits
    // before it puts in a byte, so that a signal interrupts it (once it
    // has put some in, it returns their count instead).
    const int writer = pipe.write_end.get();
    make_non_blocking(writer);
    const std::string filler = numbered_bytes(4096);
    std::size_t filled = 0;
    for (const std::size_t piece : {filler.size(), std::size_t{1}}) {
        ssize_t written = 0;
        while ((written = write(writer, filler.data(), piece)) > 0)
            filled += static_cast<std::size_t>(written);
        ASSERT_TRUE(written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
    }
    set_non_blocking(writer, false);
    const std::string sent = numbered_bytes(3 * filler.size() + 1);
    ASSERT_LT(filled + sent.size(), peer_room);
    peer_fd = pipe.read_end.get();
    peer_count = 0;
    signals_seen = 0;

    int error = 0;
    {
        // A signal every 20 ms, on a write that waits: the reader comes
        // with the third.
        const Timer interrupting_reader(drain_after_interruptions, 20'000, 20'000);
        error = write_all(writer, sent.data(), sent.size());
    }
    pipe.write_end.reset();
    drain_peer();

    EXPECT_EQ(error, 0) << "a write that a signal interrupted was reported as failed";
    ASSERT_EQ(peer_count, filled + sent.size());
    EXPECT_TRUE(std::string(peer_bytes + filled, sent.size()) == sent)
        << "the bytes arrived, but not as they were sent";
}

} // namespace
