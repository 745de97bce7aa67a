// button-press: report one button press, with its mood, on standard output.
// C headers only: the static program is compiled against musl's alone.
#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/uio.h>
#include <unistd.h>

// Writes all that iov holds to fd, going on from the first byte not yet
// written. A full non-blocking descriptor is waited for, never made blocking:
// its flags belong to the caller and whatever else shares it. A write that
// makes no progress would be retried for ever; like a full disk, it is
// ENOSPC. Returns 0, or the errno of the failure.
static int write_all(int fd, iovec *iov, int count)
{
    while (count > 0) {
        const ssize_t written = writev(fd, iov, count);
        if (written < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                pollfd ready = {fd, POLLOUT, 0};
                if (poll(&ready, 1, -1) < 0 && errno != EINTR) {
                    return errno;
                }
            } else if (errno != EINTR) {
                return errno;
            }
            continue;
        }
        if (written == 0) {
            return ENOSPC;
        }
        auto left = static_cast<size_t>(written);
        for (; count > 0 && left >= iov->iov_len; ++iov, --count) {
            left -= iov->iov_len;
        }
        if (count > 0) {
            iov->iov_base = static_cast<char *>(iov->iov_base) + left;
            iov->iov_len -= left;
        }
    }
    return 0;
}

// A piece of output. writev only reads through iovec's pointer, const or not.
static iovec piece(const char *text)
{
    return {const_cast<char *>(text), strlen(text)};
}

int main(int argc, char *argv[])
{
    // One writev for the whole line, so that presses appending to one log at
    // once never interleave.
    iovec line[3] = {piece("No mood received.\n"), {}, {}};
    int pieces = 1;
    if (argc > 1) {
        line[0] = piece("Button Pressed: ");
        line[1] = piece(argv[1]);
        line[2] = piece("\n");
        pieces = 3;
    }

    // Some file systems report a lost write only at close: ask them.
    int error = write_all(STDOUT_FILENO, line, pieces);
    if (close(STDOUT_FILENO) != 0 && error == 0) {
        error = errno;
    }
    if (error != 0) {
        iovec message[3] = {piece("button-press: write error: "), piece(strerror(error)),
                            piece("\n")};
        write_all(STDERR_FILENO, message, 3);
        return 1;
    }
    return argc > 1 ? 0 : 1;
}
