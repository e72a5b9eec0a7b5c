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

// What the process tests expect to read: the core's file name, the value a
// stand-in routine returns (in hexadecimal), and the loader's messages for
// a library it could not open, first tried as first_path.
inline const std::string kCore = "libaxo_core.so.2";
inline const std::string kSent = "5eb71a7e0badf00d";

inline std::string no_file(const std::string &path) {
    return path + ": cannot open shared object file: No such file or directory";
}

inline std::string load_failure(const std::string &first_path, const std::string &lib) {
    return "VEXIL AXO ERROR: " + no_file(first_path) + ".\nVexil AXO FATAL ERROR: Cannot load " + lib + ".\n";
}

#endif
