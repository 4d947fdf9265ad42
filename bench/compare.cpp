// Runs two commands alternately, A B B A A B ..., and prints the median wall
// time of each, the median of the pairwise ratios A/B and the largest peak
// resident size of each. Programs that the commands started and left are
// reaped between runs, outside the timed part.
// Usage: compare PAIRS COMMAND-A... -- COMMAND-B...
#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern char **environ;

namespace {

struct Sample {
    double seconds;
    long maxRssKiB;
};

Sample RunOnce(char **argv) {
    const auto start = std::chrono::steady_clock::now();
    // The commands' own output would mix with the figures.
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &quiet, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (rc != 0) {
        perror(argv[0]);
        exit(2);
    }
    int status;
    rusage usage;
    wait4(pid, &status, 0, &usage);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    // Whatever the command left running is ours to reap, untimed.
    while (waitpid(-1, nullptr, 0) > 0) {}
    return {elapsed.count(), usage.ru_maxrss};
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 5) return 2;
    int pairs = atoi(argv[1]);
    std::vector<char *> a;
    std::vector<char *> b;
    std::vector<char *> *into = &a;
    for (int i = 2; i < argc; ++i) {
        if (strcmp(argv[i], "--") == 0) {
            into = &b;
        } else {
            into->push_back(argv[i]);
        }
    }
    a.push_back(nullptr);
    b.push_back(nullptr);
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    std::vector<double> timesA, timesB, ratios;
    long rssA = 0, rssB = 0;
    for (int i = 0; i < pairs + 3; ++i) {
        // Each command goes first in every other pair, so that neither pays
        // for what the run before it left in the caches.
        Sample x, y;
        if (i % 2 == 0) {
            x = RunOnce(a.data());
            y = RunOnce(b.data());
        } else {
            y = RunOnce(b.data());
            x = RunOnce(a.data());
        }
        if (i < 3) continue;  // warm the caches first
        timesA.push_back(x.seconds);
        timesB.push_back(y.seconds);
        ratios.push_back(x.seconds / y.seconds);
        rssA = std::max(rssA, x.maxRssKiB);
        rssB = std::max(rssB, y.maxRssKiB);
    }
    printf("%.6f %.6f %.4f %ld %ld\n", Median(timesA), Median(timesB), Median(ratios), rssA, rssB);
    return 0;
}
