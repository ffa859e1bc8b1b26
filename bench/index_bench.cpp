// Times the vault index over a vault folder (one made by mf_gen_vault), with peak memory:
//   - baselines: a stat walk (find -printf '%s %T@\n'), reading every note's bytes, and one
//     SQLite transaction inserting the same rows into a fresh database of the same schema;
//   - the first build: scan + refresh of an empty index with a new database;
//   - scan + refresh with nothing changed, in the same process and after reopening the database;
//   - scan + refresh after touching 1, 100 and 1000 notes (a line appended to each).
// The index folder is deleted and made anew. Run by hand or by bench/run_index_bench.sh.
//
//   mf_index_bench VAULT_FOLDER INDEX_FOLDER

#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/index/sqlite_index.h"
#include "core/index/vault_index.h"
#include "core/workspace/scan.h"

// Measures one phase after another on the same vault, printing each as a table row, with later
// phases building on the state that earlier ones leave. A probe scan supplies the note list for
// the byte-reading and insert baselines and picks the notes to touch later. Those two baselines
// run in a forked child, which hands its figures back through a pipe. The index is then built,
// refreshed unchanged, dropped, reopened from its folder and refreshed after appends. Each peak
// figure depends on a reset just before its phase, and a failed scan, open or store ends the
// program instead of yielding a timing.
extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A field of /proc/self/status in kB ("VmHWM:", "VmRSS:"), in MiB.
double status_mib(std::string_view field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The colon in the field name keeps the prefix match exact. std::stod skips the padding
        // and stops at the unit, so "VmRSS:   20480 kB" gives 20480 / 1024 = 20.0.
        if (line.starts_with(field)) return std::stod(line.substr(field.size())) / 1024.0;
    }
    // Zero stands for an unreadable file or an absent field, and report() turns a zero peak into
    // an empty cell.
    return 0;
}

// The peak resident set since the last reset, and the resident set now.
double peak_mib() { return status_mib("VmHWM:"); }
double current_mib() { return status_mib("VmRSS:"); }

// Lets the next peak_mib() report the peak of what follows.
void reset_peak() {
    // Writing 5 here makes Linux set VmHWM back to the current resident set, so the next peak
    // starts from what is already resident, not from zero. The stream's destructor flushes the
    // write before the caller goes on.
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
}

void report(const std::string& phase, double ms, double peak) {
    if (peak > 0) {
        std::printf("| %-44s | %10.1f | %9.1f |\n", phase.c_str(), ms, peak);
    } else {
        std::printf("| %-44s | %10.1f | %9s |\n", phase.c_str(), ms, "");
    }
    // Flushing shows each row as its phase ends. It also leaves no buffered text for the later
    // fork to duplicate if the child ends through std::exit.
    std::fflush(stdout);
}

// Needs runs >= 1, as an empty list has no middle element. Five runs give the third smallest time,
// so one slow outlier does not move the result; an even count would give the upper of the two
// middle times.
template <class F>
double median_ms(int runs, F&& body) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        body();
        times.push_back(ms_since(start));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

void stat_walk(const std::string& vault) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only the child's standard output is redirected, so the table stays clean and the cost of
    // showing the listing is not timed.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    std::string find = "find", format = "-printf", pattern = "%s %T@\n";
    std::string folder = vault;
    // posix_spawnp takes mutable char pointers, hence the local strings instead of literals. The
    // array must end with a null pointer.
    char* argv[] = {find.data(), folder.data(), format.data(), pattern.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "find", &actions, nullptr, argv, environ) != 0) {
        std::fprintf(stderr, "cannot run find\n");
        std::exit(1);
    }
    int status = 0;
    // Waiting keeps the whole run of find inside the measured time and reaps the child before the
    // next run.
    waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
}

// A file that cannot be opened gives an empty string, the same as an empty file. A read error ends
// the loop and keeps the bytes gathered so far.
std::string read_all(const std::string& path) {
    std::string bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return bytes;
    char buffer[65536];
    ssize_t got;
    while ((got = ::read(fd, buffer, sizeof buffer)) > 0) bytes.append(buffer, static_cast<std::size_t>(got));
    ::close(fd);
    return bytes;
}

void exec_or_die(sqlite3* db, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::fprintf(stderr, "sqlite: %s\n", message ? message : "?");
        std::exit(1);
    }
}

// One transaction inserting the rows the index writes, with the raw bytes as the body, the file
// name as the title and every "[[...]]" as a link, into a fresh database of the same schema.
void insert_baseline(const std::filesystem::path& db_path, const mf::VaultScan& scan,
                     const std::vector<std::string>& bodies) {
    sqlite3* db = nullptr;
    sqlite3_open(db_path.c_str(), &db);
    // The tables must exist before the statements below can be prepared. Running the script ahead
    // of BEGIN leaves the transaction to the row inserts.
    exec_or_die(db, mf::kIndexSchemaScript);
    exec_or_die(db, "BEGIN");
    sqlite3_stmt *note = nullptr, *search = nullptr, *link = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO notes (path, len, modified_ms, eol, search_title) VALUES (?1, ?2, ?3, NULL, ?4)", -1, &note, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO note_search (path, title, body) VALUES (?1, ?2, ?3)", -1, &search, nullptr);
    // ?3 fills two columns, so the raw link text serves as both target and name_key with no
    // normalising step.
    sqlite3_prepare_v2(db, "INSERT INTO links (source, ord, target, name_key) VALUES (?1, ?2, ?3, ?3)", -1, &link, nullptr);
    // bodies must run parallel to scan.notes: same length, same order.
    for (std::size_t i = 0; i < scan.notes.size(); ++i) {
        const std::string& path = scan.notes[i].path.str();
        const std::string& body = bodies[i];
        // "a/b.md" has its last slash at 1, so the title starts at 2 and is "b.md"; a path without
        // a slash is used whole.
        std::string title = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
        // SQLITE_STATIC tells SQLite not to copy the text, so path, title and body must stay alive
        // and unchanged until the step that uses them is done. All three outlive this iteration's
        // steps.
        sqlite3_bind_text(note, 1, path.data(), static_cast<int>(path.size()), SQLITE_STATIC);
        sqlite3_bind_int64(note, 2, static_cast<sqlite3_int64>(body.size()));
        sqlite3_bind_int64(note, 3, scan.notes[i].stat ? scan.notes[i].stat->modified_ms.value_or(0) : 0);
        sqlite3_bind_text(note, 4, title.data(), static_cast<int>(title.size()), SQLITE_STATIC);
        sqlite3_step(note);
        // A stepped statement must be reset before it can be bound again. Reset keeps the old
        // bindings, and the next note overwrites each of them.
        sqlite3_reset(note);
        sqlite3_bind_text(search, 1, path.data(), static_cast<int>(path.size()), SQLITE_STATIC);
        sqlite3_bind_text(search, 2, title.data(), static_cast<int>(title.size()), SQLITE_STATIC);
        sqlite3_bind_text(search, 3, body.data(), static_cast<int>(body.size()), SQLITE_STATIC);
        sqlite3_step(search);
        sqlite3_reset(search);
        int ord = 0;
        // In "[[a]] x [[b]]" the first opener is at 0 and its closer at 3, giving length 3 - 0 - 2
        // = 1, "a"; the next opener is at 8. The search resumes just after the opener, not the
        // closer, so "[[a [[b]]" yields both "a [[b" and "b".
        for (std::size_t at = body.find("[["); at != std::string::npos; at = body.find("[[", at + 2)) {
            const std::size_t end = body.find("]]", at + 2);
            // With no closer after this opener, no later opener can have one either.
            if (end == std::string::npos) break;
            sqlite3_bind_text(link, 1, path.data(), static_cast<int>(path.size()), SQLITE_STATIC);
            sqlite3_bind_int(link, 2, ord++);
            sqlite3_bind_text(link, 3, body.data() + at + 2, static_cast<int>(end - at - 2), SQLITE_STATIC);
            sqlite3_step(link);
            sqlite3_reset(link);
        }
    }
    // sqlite3_close refuses to close a connection that still has unfinalized statements.
    sqlite3_finalize(note);
    sqlite3_finalize(search);
    sqlite3_finalize(link);
    exec_or_die(db, "COMMIT");
    sqlite3_close(db);
}

mf::VaultScan scan_or_die(const mf::VaultStorage& storage) {
    auto scan = mf::scan_vault(storage);
    if (!scan) {
        std::fprintf(stderr, "scan failed: %s\n", mf::error_text(scan.error()).c_str());
        std::exit(1);
    }
    return std::move(*scan);
}

// The first build and the reopening both come through here with the same folder and name, which is
// how the second finds what the first stored.
std::unique_ptr<mf::SqliteIndex> open_or_die(const std::filesystem::path& index_dir) {
    auto opened = mf::open_index_database(index_dir, "bench-vault");
    if (!opened) {
        std::fprintf(stderr, "%s\n", mf::display_index_error(opened.error()).c_str());
        std::exit(1);
    }
    return std::move(*opened);
}

// Store failures are read from the index state after a refresh, so this must run before a phase is
// reported; otherwise a refresh that stored nothing could pass for a fast one.
void check_store(mf::IndexState& index) {
    if (index.store_error || !index.store) {
        std::fprintf(stderr, "store failed: %s\n", index.store_error.value_or("no store").c_str());
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: mf_index_bench VAULT_FOLDER INDEX_FOLDER\n");
        return 2;
    }
    const std::string vault = std::filesystem::absolute(argv[1]).lexically_normal().string();
    const std::filesystem::path index_dir = std::filesystem::absolute(argv[2]);
    // Everything below the second argument goes, so it must not name a folder with other content.
    // This has to happen before the first open for the build to start from nothing.
    std::filesystem::remove_all(index_dir);
    std::filesystem::create_directories(index_dir);

    auto checked = mf::check_vault_folder(vault);
    if (!checked) {
        std::fprintf(stderr, "%s\n", mf::error_text(checked.error()).c_str());
        return 1;
    }
    const mf::VaultStorage storage = *checked;
    const mf::VaultScan probe = scan_or_die(storage);
    std::uint64_t bytes = 0;
    for (const auto& note : probe.notes) bytes += note.stat ? note.stat->len : 0;
    std::printf("vault %s: %zu notes, %zu folders, %.1f MiB of notes\n\n", vault.c_str(),
                probe.notes.size(), probe.folders.size(), static_cast<double>(bytes) / 1048576.0);
    std::printf("| %-44s | %10s | %9s |\n|%s|%s|%s|\n", "phase", "ms", "peak MiB",
                std::string(46, '-').c_str(), std::string(12, '-').c_str(), std::string(11, '-').c_str());

    // Baselines.
    malloc_trim(0);
    const double base_rss = current_mib();
    const double walk_ms = median_ms(5, [&] { stat_walk(vault); });
    report("baseline: stat walk (find -printf)", walk_ms, 0);
    // Read-all and the insert transaction run in a child process, so that their memory does not
    // shape the heap the index phases run in.
    double baseline[3] = {0, 0, 0};  // read ms, insert ms, peak MiB
    {
        int pipe_fds[2];
        if (pipe(pipe_fds) != 0) return 1;
        const pid_t child = fork();
        if (child == 0) {
            reset_peak();
            std::vector<std::string> bodies;
            // Reserving keeps vector growth out of the read time. All bodies stay in memory until
            // the insert is done, so the child's peak includes the whole vault's bytes.
            bodies.reserve(probe.notes.size());
            auto start = Clock::now();
            for (const auto& note : probe.notes) bodies.push_back(read_all(storage.storage_os_path(note.path)));
            baseline[0] = ms_since(start);
            start = Clock::now();
            insert_baseline(index_dir / "baseline.sqlite3", probe, bodies);
            baseline[1] = ms_since(start);
            baseline[2] = peak_mib();
            // The child's copy of the array is invisible to the parent, so the figures travel by
            // pipe. Three doubles, 24 bytes, are well below the size up to which a pipe write is
            // atomic, so a single read gets them together.
            if (write(pipe_fds[1], baseline, sizeof baseline) != sizeof baseline) _exit(1);
            // _exit skips the exit handlers and stdio buffers inherited from the parent.
            _exit(0);
        }
        // With the parent's own write end closed, a child that dies early makes the read below
        // return 0 instead of blocking forever.
        close(pipe_fds[1]);
        if (read(pipe_fds[0], baseline, sizeof baseline) != sizeof baseline) return 1;
        close(pipe_fds[0]);
        waitpid(child, nullptr, 0);
        std::filesystem::remove(index_dir / "baseline.sqlite3");
    }
    const double read_ms = baseline[0], insert_ms = baseline[1], read_peak = baseline[2];
    report("baseline: read every note", read_ms, 0);
    report("baseline: one insert transaction", insert_ms, 0);
    report("baseline: read all + insert", read_ms + insert_ms, read_peak);

    // The first build.
    double build_ms = 0, same_ms = 0;
    {
        reset_peak();
        const auto start = Clock::now();
        mf::IndexState index = mf::load_index_state(open_or_die(index_dir));
        const auto scan_start = Clock::now();
        const mf::VaultScan listing = scan_or_die(storage);
        const double scan_ms = ms_since(scan_start);
        const auto refresh_start = Clock::now();
        mf::refresh_index(index, storage, listing);
        const double refresh_ms = ms_since(refresh_start);
        // Taken before the store check and the printing, so the total holds just the open, the
        // scan and the refresh.
        build_ms = ms_since(start);
        check_store(index);
        const double peak = peak_mib();
        report("first build: scan", scan_ms, 0);
        report("first build: refresh", refresh_ms, 0);
        report("first build: open + scan + refresh", build_ms, peak);
        // Without the trim, freed build memory would count as resident. listing is still alive
        // here and is part of both figures.
        malloc_trim(0);
        std::printf("\nafter the build: resident %.1f MiB above the start, %.1f MiB allocated\n\n",
                    current_mib() - base_rss, static_cast<double>(mallinfo2().uordblks) / 1048576.0);

        reset_peak();
        same_ms = median_ms(5, [&] {
            const mf::VaultScan again = scan_or_die(storage);
            mf::refresh_index(index, storage, again);
        });
        report("nothing changed: scan + refresh", same_ms, peak_mib());
        const double scan_only = median_ms(5, [&] { (void)scan_or_die(storage); });
        report("nothing changed: scan alone", scan_only, 0);
    }

    // Reopening the vault: load the stored index, then refresh with nothing changed.
    mf::IndexState index;
    {
        reset_peak();
        const auto start = Clock::now();
        index = mf::load_index_state(open_or_die(index_dir));
        const double load_ms = ms_since(start);
        const mf::VaultScan listing = scan_or_die(storage);
        mf::refresh_index(index, storage, listing);
        check_store(index);
        report("reopen: load stored index", load_ms, 0);
        report("reopen: load + scan + refresh", ms_since(start), peak_mib());
    }

    // Touching notes: the same notes every run (every k-th of the listing).
    for (std::size_t count : {std::size_t{1}, std::size_t{100}, std::size_t{1000}}) {
        // The counts ascend, so once one exceeds the vault the rest do too.
        if (count > probe.notes.size()) break;
        // 2500 notes and a count of 1000 give a step of 2 and indices 0, 2 ... 1998. Rounding down
        // keeps (count - 1) * step inside the listing.
        const std::size_t step = probe.notes.size() / count;
        for (std::size_t i = 0; i < count; ++i) {
            // The stream closes at the end of each iteration, so every append has reached its file
            // before the scan. The lines stay in the vault after the run.
            std::ofstream out(storage.storage_os_path(probe.notes[i * step].path), std::ios::app | std::ios::binary);
            out << fmt::format("\n덧붙인 줄 {} appended\n", count);
        }
        // The appends are left out of both time and peak. Earlier rounds are already in the index,
        // so this refresh meets only the current round's changes.
        reset_peak();
        const auto start = Clock::now();
        const mf::VaultScan listing = scan_or_die(storage);
        mf::refresh_index(index, storage, listing);
        check_store(index);
        report(fmt::format("touched {}: scan + refresh", count), ms_since(start), peak_mib());
    }

    // The goals are printed for the reader only; missing one does not change the exit status.
    std::printf("\nnothing changed / stat walk: %.2f (goal <= 2)\n", same_ms / walk_ms);
    std::printf("first build / (read all + insert): %.2f (goal <= 5)\n", build_ms / (read_ms + insert_ms));
    return 0;
}
