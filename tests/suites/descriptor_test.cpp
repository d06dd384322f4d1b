// The real reads and writes, through real descriptors, where every other
// suite has the stand-in: a non-blocking descriptor that is not ready yet
// is waited on, never reported as a failure, and a write that the
// descriptor takes only in part goes on from where it stopped, every byte
// once and in order.

#include "descriptor.hpp"
#include "unique_fd.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <fcntl.h>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

void make_non_blocking(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        throw std::runtime_error("fcntl");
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

TEST(WriteAll, SendsEveryByteOnceInOrderThroughPartialWrites)
{
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    UniqueFd writer{ends[0]};
    UniqueFd reader{ends[1]};
    make_non_blocking(writer.get());
    // A small send buffer, and many times its size to send: the writes
    // can only be partial, and the full buffer answers EAGAIN.
    int buffer_size = 4096;
    ASSERT_EQ(setsockopt(writer.get(), SOL_SOCKET, SO_SNDBUF, &buffer_size, sizeof buffer_size), 0);
    socklen_t length = sizeof buffer_size;
    ASSERT_EQ(getsockopt(writer.get(), SOL_SOCKET, SO_SNDBUF, &buffer_size, &length), 0);
    const std::string sent = numbered_bytes(64 * static_cast<std::size_t>(buffer_size) + 1);

    // The reader is slower than the writer: small reads, with a pause.
    std::string received;
    std::thread slow_reader([&] {
        char piece[1000];
        for (;;) {
            const ssize_t got = read(reader.get(), piece, sizeof piece);
            if (got <= 0)
                return;
            received.append(piece, static_cast<std::size_t>(got));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    const int error = write_all(writer.get(), sent.data(), sent.size());
    writer.reset();
    slow_reader.join();

    EXPECT_EQ(error, 0);
    ASSERT_EQ(received.size(), sent.size());
    EXPECT_TRUE(received == sent) << "the bytes arrived, but not as they were sent";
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
    ssize_t late_written = 0;
    std::thread late_writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        late_written = write(pipe.write_end.get(), "late", 4);
        pipe.write_end.reset();
    });
    char into[16];
    const ReadResult first = read_some(pipe.read_end.get(), into, sizeof into);
    late_writer.join();

    ASSERT_EQ(late_written, 4);
    EXPECT_EQ(first.error, 0) << "a descriptor not ready yet was reported as failed";
    EXPECT_EQ(std::string(into, first.count), "late");
    const ReadResult end = read_some(pipe.read_end.get(), into, sizeof into);
    EXPECT_EQ(end.count, 0U);
    EXPECT_EQ(end.error, 0);
}

} // namespace
