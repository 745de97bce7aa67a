/* The only process of a test machine booted under qemu-system: mounts what
 * the suite needs, runs the suite with the environment the kernel's command
 * line gave, reports its exit status on the console and powers off. */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/reboot.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

static void mount_fs(const char *type, const char *target, const char *options)
{
    if (mkdir(target, 0755) != 0 && errno != EEXIST) {
        dprintf(2, "init: mkdir %s: %s\n", target, strerror(errno));
    }
    if (mount(type, target, type, 0, options) != 0) {
        dprintf(2, "init: mount %s on %s: %s\n", type, target, strerror(errno));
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

    printf("button-press-init: starting the suite at %s s\n", uptime());
    fflush(stdout);
    int status = -1;
    const pid_t suite = fork();
    if (suite == 0) {
        char *const suite_argv[] = {"/button-press-tests", NULL};
        execve(suite_argv[0], suite_argv, envp);
        dprintf(2, "init: %s: %s\n", suite_argv[0], strerror(errno));
        _exit(127);
    }
    if (suite < 0) {
        dprintf(2, "init: fork: %s\n", strerror(errno));
    } else {
        while (waitpid(suite, &status, 0) < 0 && errno == EINTR) {
        }
    }
    const char *end = uptime();
    if (WIFEXITED(status)) {
        printf("button-press-init: suite exit status %d at %s s\n", WEXITSTATUS(status), end);
    } else {
        printf("button-press-init: suite ended by signal %d at %s s\n", WTERMSIG(status), end);
    }
    fflush(stdout);
    sync();
    /* Power off; where the machine cannot, a reboot ends qemu -no-reboot. */
    reboot(RB_POWER_OFF);
    reboot(RB_AUTOBOOT);
    return 1;
}
