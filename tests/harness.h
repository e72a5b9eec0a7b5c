// Test harness: lays out a temporary directory with the library, the probe
// and chosen stand-in backends, and runs a program there in a process of
// its own.
#ifndef AXO_TEST_HARNESS_H
#define AXO_TEST_HARNESS_H

#include <string>
#include <vector>

struct RunResult {
    int status = -1; // exit status; -1 when killed or hung
    bool hung = false;
    std::string out, err;
};

class Layout {
public:
    Layout();
    ~Layout();
    Layout(const Layout &) = delete;
    Layout &operator=(const Layout &) = delete;

    std::string dir;
    std::string path(const std::string &rel) const { return dir + "/" + rel; }
    void mkdir(const std::string &rel) const;
    // Copies a file of the build's output directory into rel.
    void copy_out(const std::string &file, const std::string &rel = "") const;
    void library(const std::string &rel = "") const { copy_out("libaxo_rt.so.2", rel); }
    void probe(const std::string &rel = "") const { copy_out("probe", rel); }
    // Copies stand-ins of one variant ("plain", "rec", "linked").
    void standins(const std::string &variant, const std::vector<std::string> &names, const std::string &rel = "") const;
    // The whole base set: core, every threading layer, runtime and interface layer.
    void base_set(const std::string &variant, const std::string &rel = "") const;
    std::string read(const std::string &rel) const;
};

// Runs argv[0] (a path) with a clean environment plus env ("NAME=value").
RunResult run(const std::vector<std::string> &argv, const std::vector<std::string> &env = {},
              const std::string &cwd = "", int timeout_s = 60);

std::vector<std::string> lines(const std::string &text);

extern const std::vector<std::string> kThreadingLibs, kIfaceLibs, kRuntimeLibs;

#endif
