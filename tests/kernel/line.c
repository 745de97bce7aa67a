/* The board's button line, changed from inside a recipe case's guest:
 * line LINE of the PL061 GPIO controller at ADDRESS, set to each LEVEL in
 * turn through the controller's own registers (see set). The guest's clock
 * spaces the changes: a tenth of a millisecond apart, as a contact's
 * bounce, or MS milliseconds after a change given as LEVEL+MS. It runs
 * above the kernel's threaded interrupt handlers, so that they run only
 * when it sleeps, as on a busy board. Prints the guest's monotonic time of
 * each change, in seconds.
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

/* The level of a change, LEVEL[+MS], and its pause in milliseconds; -1
 * for a change that is neither. */
static int level_of(const char *change, long *pause)
{
    char *end = NULL;
    *pause = 0;
    if ((change[0] != '0' && change[0] != '1') || (change[1] != '\0' && change[1] != '+')) {
        return -1;
    }
    if (change[1] == '+') {
        *pause = strtol(change + 2, &end, 10);
        if (*end != '\0' || *pause <= 0) {
            return -1;
        }
    }
    return change[0] - '0';
}

/* The controller's line MASK set to LEVEL, as a signal from outside would
 * set it: made an output of that level, then an input again, which the
 * controller takes as an edge. Whether the line then reads LEVEL. */
static int set(volatile uint8_t *controller, uint8_t mask, int level)
{
    volatile uint8_t *data = controller + ((unsigned)mask << 2);
    controller[direction] |= mask;
    *data = level ? mask : 0;
    controller[direction] &= (uint8_t)~mask;
    return (*data != 0) == level;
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
    long pause = 0;
    for (int i = 3; i < argc; ++i) {
        if (level_of(argv[i], &pause) < 0) {
            return refuse("each LEVEL is 0 or 1, with +MS for a pause after it");
        }
    }
    if (*end != '\0' || address % 4096 != 0 || line > 7) {
        return refuse(usage);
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
    long long changed[most];
    for (int i = 3; i < argc; ++i) {
        if (!set(controller, (uint8_t)(1U << line), level_of(argv[i], &pause))) {
            return refuse("the line did not take the level");
        }
        changed[i - 3] = now();
        if (pause > 0) {
            struct timespec asleep = {pause / 1000, pause % 1000 * 1000000};
            nanosleep(&asleep, NULL);
        }
        while (pause == 0 && i + 1 < argc && now() - changed[i - 3] < bounce_ns) {
        }
    }
    for (int i = 0; i < argc - 3; ++i) {
        dprintf(STDOUT_FILENO, "%lld.%09lld%c", changed[i] / 1000000000, changed[i] % 1000000000,
                i + 4 < argc ? ' ' : '\n');
    }
    return 0;
}
