// A directory on a disk-backed file system, for the writers' figures where
// most files are written: the benchmarks' own files live in memory (tmpfs),
// where disk write-back cannot blur the figures, but a disk file system may
// cache a file differently (in large folios on recent kernels, as large as
// the write that made them), and the writers' pieces are sized for that.
#ifndef ASTROKIT_BENCH_DISK_DIR_HPP
#define ASTROKIT_BENCH_DISK_DIR_HPP

#include <cstdio>
#include <cstdlib>
#include <string>

#include <sys/vfs.h>
#include <unistd.h>

namespace bench_disk {

struct directory {
    std::string path; // a fresh directory, empty when none was found
    std::string kind; // the file system's name, as statfs tells it
};

inline std::string kind_of(unsigned long type) {
    switch (type) {
    case 0xEF53:
        return "ext2/3/4";
    case 0x58465342:
        return "xfs";
    case 0x9123683E:
        return "btrfs";
    case 0x794c7630:
        return "overlayfs";
    default: {
        char hex[32];
        std::snprintf(hex, sizeof hex, "type 0x%lx", type);
        return hex;
    }
    }
}

// A fresh directory in $ASTROKIT_BENCH_DISK_DIR, else /var/tmp, else /tmp,
// else the working directory: the first that is writable and not held in
// memory (tmpfs, ramfs). The caller removes it.
inline directory make_directory() {
    const char *env = std::getenv("ASTROKIT_BENCH_DISK_DIR");
    const std::string candidates[] = {env != nullptr ? env : "", "/var/tmp", "/tmp", "."};
    for (const auto &c : candidates) {
        struct statfs fs {};
        if (c.empty() || ::access(c.c_str(), W_OK) != 0 || ::statfs(c.c_str(), &fs) != 0) continue;
        const auto type = static_cast<unsigned long>(fs.f_type);
        if (type == 0x01021994UL || type == 0x858458f6UL) continue; // tmpfs, ramfs
        std::string tmpl = c + "/bench_disk_XXXXXX";
        if (::mkdtemp(tmpl.data()) == nullptr) continue;
        return {tmpl, kind_of(type)};
    }
    return {};
}

// Runs body() with `out` naming the file `name` in a fresh directory on a
// disk file system, under a heading that names it; then removes both and
// gives `out` back its old name. Without such a file system, says so.
template <class Body> void on_disk(std::string &out, const char *name, int rounds, Body body) {
    const directory disk = make_directory();
    if (disk.path.empty()) {
        std::printf("\nno disk file system found: no figures on disk\n");
        return;
    }
    const std::string kept = out;
    out = disk.path + "/" + name;
    std::printf("\non a disk file system (%s, %s), %d paired rounds\n", disk.kind.c_str(),
                disk.path.c_str(), rounds);
    body();
    std::remove(out.c_str());
    ::rmdir(disk.path.c_str());
    out = kept;
}

} // namespace bench_disk

#endif // ASTROKIT_BENCH_DISK_DIR_HPP
