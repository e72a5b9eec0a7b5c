#include "harness.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

#include "backends.inc"

const std::vector<std::string> kThreadingLibs = AXO_THREADING_LIBS;
const std::vector<std::string> kIfaceLibs = AXO_INTERFACE_LIBS;

// The runtimes that have stand-ins (AXO_RUNTIME_STANDINS, blank-separated).
static std::vector<std::string> runtime_standins() {
    std::vector<std::string> out;
    std::stringstream list(AXO_RUNTIME_STANDINS);
    for (std::string f; list >> f;)
        out.push_back(f);
    return out;
}
// Initialised at program start, so another source file's static initialisers cannot count on it
// being filled yet.
const std::vector<std::string> kRuntimeLibs = runtime_standins();

Layout::Layout() {
    // mkdtemp writes the chosen name over the X's, so the template must be a writable array.
    char tmpl[] = "/tmp/axo-test-XXXXXX";
    dir = mkdtemp(tmpl);
}

Layout::~Layout() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    if (getenv("AXO_KEEP_LAYOUT") == nullptr)
        fs::remove_all(dir, ec);
}

void Layout::mkdir(const std::string &rel) const { fs::create_directories(path(rel)); }

static void copy_into(const std::string &src, const std::string &dstdir) {
    fs::create_directories(dstdir);
    // Overwriting lets a test lay out the base set in one variant and then replace single
    // libraries with another.
    fs::copy_file(src, dstdir + "/" + fs::path(src).filename().string(), fs::copy_options::overwrite_existing);
}

void Layout::copy_out(const std::string &file, const std::string &rel) const {
    copy_into(std::string(AXO_OUT_DIR) + "/" + file, path(rel));
}

void Layout::standins(const std::string &variant, const std::vector<std::string> &names, const std::string &rel) const {
    for (const auto &n : names)
        copy_into(std::string(AXO_STANDIN_DIR) + "/" + variant + "/" + n, path(rel));
}

void Layout::base_set(const std::string &variant, const std::string &rel) const {
    standins(variant, {"libaxo_core.so.2"}, rel);
    standins(variant, kThreadingLibs, rel);
    standins(variant, kRuntimeLibs, rel);
    standins(variant, kIfaceLibs, rel);
}

static std::string slurp(const std::string &p) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream f(p);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string Layout::read(const std::string &rel) const { return slurp(path(rel)); }

RunResult run(const std::vector<std::string> &argv, const std::vector<std::string> &env, const std::string &cwd,
              int timeout_s) {
    char tmpl[] = "/tmp/axo-run-XXXXXX";
    std::string tmp = mkdtemp(tmpl);
    std::string outp = tmp + "/out", errp = tmp + "/err";

    std::vector<std::string> envs;
    // Nothing else is inherited, so settings in the caller's shell cannot change a result.
    for (const char *keep : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char *v = getenv(keep))
            envs.push_back(std::string(keep) + "=" + v);
    envs.insert(envs.end(), env.begin(), env.end());

    pid_t pid = fork();
    if (pid == 0) {
        // Output goes to files, not pipes, so a child that prints a lot never blocks while the
        // parent only polls.
        int o = open(outp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(errp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(o, 1);
        dup2(e, 2);
        int devnull = open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0)
            _exit(126);
        std::vector<char *> a, v;
        for (auto &s : argv)
            a.push_back(const_cast<char *>(s.c_str()));
        a.push_back(nullptr);
        for (auto &s : envs)
            v.push_back(const_cast<char *>(s.c_str()));
        v.push_back(nullptr);
        // No PATH search happens, and a relative argv[0] is resolved after the chdir above.
        execve(a[0], a.data(), v.data());
        _exit(127);
    }
    RunResult r;
    int st = 0;
    for (int waited = 0;; ++waited) {
        pid_t w = waitpid(pid, &st, WNOHANG);
        if (w == pid)
            break;
        // Polls are 10 ms apart, 100 to the second: a timeout of 60 allows 6000 before the kill.
        if (waited >= timeout_s * 100) {
            kill(pid, SIGKILL);
            // SIGKILL cannot be caught, so this blocking wait ends and reaps the child.
            waitpid(pid, &st, 0);
            r.hung = true;
            break;
        }
        struct timespec ts = {0, 10 * 1000 * 1000};
        nanosleep(&ts, nullptr);
    }
    // A child that died of a signal keeps status -1 with hung false.
    if (!r.hung && WIFEXITED(st))
        r.status = WEXITSTATUS(st);
    r.out = slurp(outp);
    r.err = slurp(errp);
    std::error_code ec;
    fs::remove_all(tmp, ec);
    return r;
}

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> v;
    std::stringstream s(text);
    // A final newline adds no empty entry: "a\n\nb\n" gives "a", "" and "b".
    for (std::string l; std::getline(s, l);)
        v.push_back(l);
    return v;
}
