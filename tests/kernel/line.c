/* The board's button line, changed from inside a recipe case's guest:
 * line LINE of the PL061 GPIO controller at ADDRESS, set to each LEVEL in
 * turn through the controller's own registers, as a signal from outside
 * would set it: the line is made an output of that level, then an input
 * again, which the controller takes as an edge. The guest's clock, not the
 * host's, spaces the changes: a tenth of a millisecond apart, as a
 * contact's bounce, or MS milliseconds after a change given as LEVEL+MS.
 * It runs above the kernel's threaded interrupt handlers, so that they run
 * only when it sleeps, as on a busy board. Prints the guest's monotonic
 * time of each change, in seconds.
 *
 * usage: button-press-line ADDRESS LINE LEVEL[+MS]... */
#include <fcntl.h>
#include <sched.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

enum { direction = 0x400, bounce_ns = 100000, most = 16 };

static int refuse(const char *why)
{
    dprintf(STDERR_FILENO, "button-press-line: %s\n", why);
    return 2;
}

static long long now(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

int main(int argc, char **argv)
{
    const char *usage = "usage: button-press-line ADDRESS LINE LEVEL[+MS]... (a page's ADDRESS in "
                        "hex, LINE 0 to 7)";
    if (argc < 4 || argc - 3 > most) {
        return refuse(usage);
    }
    char *end;
    unsigned long address = strtoul(argv[1], &end, 16);
    unsigned long line = strtoul(argv[2], NULL, 10);
    if (*end != '\0' || address % 4096 != 0 || line > 7) {
        return refuse(usage);
    }
    for (int i = 3; i < argc; ++i) {
        const char *level = argv[i];
        if ((level[0] != '0' && level[0] != '1') ||
            (level[1] != '\0' && (level[1] != '+' || atol(level + 2) <= 0))) {
            return refuse("each LEVEL is 0 or 1, with +MS for a pause after it");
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
    long long changed[most];
    for (int i = 3; i < argc; ++i) {
        int level = argv[i][0] == '1';
        long pause = argv[i][1] == '+' ? atol(argv[i] + 2) : 0;
        controller[direction] |= mask;
        *data = level ? mask : 0;
        controller[direction] &= (uint8_t)~mask;
        changed[i - 3] = now();
        if ((*data != 0) != level) {
            return refuse("the line did not take the level");
        }
        if (pause > 0) {
            struct timespec asleep = {pause / 1000, pause % 1000 * 1000000};
            nanosleep(&asleep, NULL);
        } else if (i + 1 < argc) {
            while (now() - changed[i - 3] < bounce_ns) {
            }
        }
    }
    for (int i = 0; i < argc - 3; ++i) {
        dprintf(STDOUT_FILENO, "%lld.%09lld%c", changed[i] / 1000000000, changed[i] % 1000000000,
                i + 4 < argc ? ' ' : '\n');
    }
    return 0;
}
