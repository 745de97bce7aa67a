/* The only process of a test machine booted under qemu-system: mounts what
 * the suite needs, runs the suite once for each program named in
 * BUTTON_PRESS_PROGRAMS (NAME,NAME...; each in /program/NAME/button-press),
 * with the rest of the environment the kernel's command line gave, reports
 * each run's exit status on the console and powers off. */
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

/* A line on the console from its parts (at most 8), up to a NULL. No stdio: its
 * formatting would link libgcc's floating point, whose ABI on MIPS is not
 * musl's soft-float one. */
static void say(const char *const parts[])
{
    struct iovec line[10] = {{"button-press-init: ", strlen("button-press-init: ")}};
    int count = 1;
    for (; parts[count - 1] != NULL && count < 9; ++count) {
        line[count].iov_base = (void *)parts[count - 1];
        line[count].iov_len = strlen(parts[count - 1]);
    }
    line[count].iov_base = "\n";
    line[count].iov_len = 1;
    writev(STDOUT_FILENO, line, count + 1);
}

/* n in decimal, in buffer. */
static const char *decimal(unsigned n, char buffer[12])
{
    char *digit = buffer + 11;
    *digit = '\0';
    do {
        *--digit = (char)('0' + n % 10);
        n /= 10;
    } while (n != 0);
    return digit;
}

static void mount_fs(const char *type, const char *target, const char *options)
{
    if (mkdir(target, 0755) != 0 && errno != EEXIST) {
        say((const char *[]){"mkdir ", target, ": ", strerror(errno), NULL});
    }
    if (mount(type, target, type, 0, options) != 0) {
        say((const char *[]){"mount ", target, ": ", strerror(errno), NULL});
    }
}

/* Seconds since the kernel started, for the log, as /proc/uptime gives them. */
static const char *uptime(void)
{
    static char seconds[32];
    const int fd = open("/proc/uptime", O_RDONLY | O_CLOEXEC);
    const ssize_t n = fd >= 0 ? read(fd, seconds, sizeof seconds - 1) : -1;
    if (fd >= 0) {
        close(fd);
    }
    seconds[n > 0 ? n : 0] = '\0';
    seconds[strcspn(seconds, " ")] = '\0';
    return seconds[0] != '\0' ? seconds : "?";
}

/* The parts, up to a NULL, joined into buffer, cut to its size. */
static char *join(char *buffer, size_t size, const char *const parts[])
{
    size_t used = 0;
    for (; *parts != NULL; ++parts) {
        for (const char *c = *parts; *c != '\0' && used + 1 < size; ++c) {
            buffer[used++] = *c;
        }
    }
    buffer[used] = '\0';
    return buffer;
}

/* Runs the suite against one program, with its own variables first, then
 * the kernel's; returns its wait status. */
static int run_suite(const char *name, char *const own[], char *const kernel_envp[])
{
    say((const char *[]){"starting the suite of ", name, " at ", uptime(), " s", NULL});
    int status = -1;
    const pid_t suite = fork();
    if (suite == 0) {
        /* The kernel's words, then this program's: getenv takes the first. */
        char *env[64];
        int count = 0;
        for (; own[count] != NULL; ++count) {
            env[count] = own[count];
        }
        for (int i = 0; kernel_envp[i] != NULL && count < 63; ++i) {
            env[count++] = kernel_envp[i];
        }
        env[count] = NULL;
        char *const suite_argv[] = {"/button-press-tests", NULL};
        execve(suite_argv[0], suite_argv, env);
        say((const char *[]){suite_argv[0], ": ", strerror(errno), NULL});
        _exit(127);
    }
    if (suite < 0) {
        say((const char *[]){"fork: ", strerror(errno), NULL});
    } else {
        while (waitpid(suite, &status, 0) < 0 && errno == EINTR) {
        }
    }
    char number[12];
    const int exited = WIFEXITED(status);
    const unsigned code = (unsigned)(exited ? WEXITSTATUS(status) : WTERMSIG(status));
    say((const char *[]){"suite of ", name, exited ? " exit status " : " ended by signal ",
                         decimal(code, number), " at ", uptime(), " s", NULL});
    return status;
}

int main(int argc, char *argv[], char *envp[])
{
    (void)argc;
    (void)argv;
    mount_fs("proc", "/proc", NULL);
    mount_fs("devtmpfs", "/dev", NULL);
    mount_fs("devpts", "/dev/pts", "ptmxmode=0666");
    mount_fs("tmpfs", "/tmp", "mode=1777");
    /* Where the kernel found no /dev/console to open for us. */
    if (fcntl(STDOUT_FILENO, F_GETFD) < 0) {
        const int console = open("/dev/console", O_RDWR);
        for (int fd = 0; fd <= 2; ++fd) {
            dup2(console, fd);
        }
    }

    static char programs[256];
    const char *listed = NULL;
    for (char *const *variable = envp; *variable != NULL; ++variable) {
        if (strncmp(*variable, "BUTTON_PRESS_PROGRAMS=", 22) == 0) {
            listed = *variable + 22;
        }
    }
    if (listed == NULL) {
        say((const char *[]){"no BUTTON_PRESS_PROGRAMS to test", NULL});
    } else {
        join(programs, sizeof programs, (const char *[]){listed, NULL});
        for (char *name = strtok(programs, ","); name != NULL; name = strtok(NULL, ",")) {
            static char under_test[128];
            static char path[160];
            char *const own[] = {join(under_test, sizeof under_test,
                                      (const char *[]){"BUTTON_PRESS_UNDER_TEST=", name, NULL}),
                                 join(path, sizeof path,
                                      (const char *[]){"BUTTON_PRESS_PROGRAM=/program/", name,
                                                       "/button-press", NULL}),
                                 NULL};
            run_suite(name, own, envp);
        }
    }
    sync();
    /* Power off; where the machine cannot, a reboot ends qemu -no-reboot. */
    reboot(RB_POWER_OFF);
    reboot(RB_AUTOBOOT);
    return 1;
}
