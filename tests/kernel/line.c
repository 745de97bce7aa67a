/* The board's button line, changed from inside a recipe case's guest:
 * line LINE of the PL061 GPIO controller at ADDRESS, set to each LEVEL in
 * turn through the controller's own registers, as a signal from outside
 * would set it: the line is made an output of that level, then an input
 * again, which the controller takes as an edge. The guest's clock, not the
 * host's, then spaces the changes: a tenth of a millisecond apart, as a
 * contact's bounce, or MS milliseconds after a change given as LEVEL+MS.
 * It runs above the kernel's threaded interrupt handlers, so that they
 * run only when it sleeps, as on a busy board. Prints the guest's
 * monotonic time of each change, in seconds.
 *
 * usage: button-press-line ADDRESS LINE LEVEL[+MS]... */
#include <fcntl.h>
#include <sched.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

enum { direction = 0x400, bounce_ns = 100000, most = 16 };

static int refuse(const char *why)
{
    write(STDERR_FILENO, "button-press-line: ", 19);
    write(STDERR_FILENO, why, strlen(why));
    write(STDERR_FILENO, "\n", 1);
    return 2;
}

static long long now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

/* t, in nanoseconds, as seconds with nine decimals and a blank, at the
 * end of text. */
static void append(char *text, long long t)
{
    char digits[24];
    int n = 0;
    do {
        if (n == 9) {
            digits[n++] = '.';
        }
        digits[n++] = (char)('0' + t % 10);
        t /= 10;
    } while (n < 11 || t != 0);
    text += strlen(text);
    while (n > 0) {
        *text++ = digits[--n];
    }
    *text++ = ' ';
    *text = '\0';
}

int main(int argc, char **argv)
{
    if (argc < 4 || argc - 3 > most) {
        return refuse("usage: button-press-line ADDRESS LINE LEVEL[+MS]...");
    }
    char *end;
    unsigned long address = strtoul(argv[1], &end, 16);
    unsigned long line = strtoul(argv[2], NULL, 10);
    if (*end != '\0' || address % 4096 != 0 || line > 7) {
        return refuse("ADDRESS is a page's, in hex; LINE is 0 to 7");
    }
    for (int i = 3; i < argc; ++i) {
        const char *level = argv[i];
        if ((level[0] != '0' && level[0] != '1') ||
            (level[1] != '\0' && (level[1] != '+' || atol(level + 2) <= 0))) {
            return refuse("each LEVEL is 0 or 1, with +MS for a stall after it");
        }
    }
    int memory = open("/dev/mem", O_RDWR | O_SYNC);
    volatile uint8_t *controller =
        memory < 0 ? MAP_FAILED
                   : mmap(NULL, 4096, PROT_READ | PROT_WRITE, MAP_SHARED, memory, (off_t)address);
    if (controller == MAP_FAILED) {
        return refuse("cannot map the controller from /dev/mem (booted with iomem=relaxed?)");
    }
    /* By the system call: musl's sched_setscheduler does not make it. */
    struct sched_param above = {.sched_priority = sched_get_priority_max(SCHED_FIFO)};
    if (syscall(SYS_sched_setscheduler, 0, SCHED_FIFO, &above) != 0) {
        return refuse("cannot run above the interrupt handlers");
    }
    uint8_t mask = (uint8_t)(1U << line);
    volatile uint8_t *data = controller + ((unsigned)mask << 2);
    char times[most * 24] = "";
    for (int i = 3; i < argc; ++i) {
        int level = argv[i][0] == '1';
        long stall = argv[i][1] == '+' ? atol(argv[i] + 2) : 0;
        controller[direction] |= mask;
        *data = level ? mask : 0;
        controller[direction] &= (uint8_t)~mask;
        long long changed = now();
        append(times, changed);
        if ((*data != 0) != level) {
            return refuse("the line did not take the level");
        }
        if (stall > 0) {
            struct timespec pause = {stall / 1000, stall % 1000 * 1000000};
            nanosleep(&pause, NULL);
        } else if (i + 1 < argc) {
            while (now() - changed < bounce_ns) {
            }
        }
    }
    times[strlen(times) - 1] = '\n';
    write(STDOUT_FILENO, times, strlen(times));
    return 0;
}
