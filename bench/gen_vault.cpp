// Writes a synthetic vault for the benchmarks: notes in folders 1 to 4 deep, 1-5 KB bodies in
// Korean and English with about five wikilinks each (many of them to a few hub notes), front
// matter with aliases on some notes, fenced code, some images and attachments, some CRLF files
// and file names repeated across folders. The same seed gives the same vault.
//
//   mf_gen_vault --notes N [--seed S] OUT_FOLDER

#include <sys/stat.h>

#include <fmt/format.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Words are picked by index, so adding, removing or moving an entry changes the vault that a seed
// gives.
const std::vector<std::string_view> kKoreanWords = {
    "서재", "노트", "회의", "기록", "생각", "정리", "계획", "연구", "자료", "초안", "문장", "단어",
    "오늘", "내일", "지난주", "프로젝트", "검토", "요약", "질문", "답변", "아이디어", "목록", "작업",
    "일정", "독서", "메모", "참고", "결론", "배경", "방법", "결과", "토론", "발표", "수정", "확인",
    "한국어", "문서", "구조", "연결", "링크", "검색", "색인", "시간", "사람", "도시", "바다", "하늘"};
const std::vector<std::string_view> kEnglishWords = {
    "vault", "note", "meeting", "record", "thought", "plan", "research", "draft", "sentence",
    "today", "tomorrow", "project", "review", "summary", "question", "answer", "idea", "list",
    "task", "schedule", "reading", "memo", "reference", "result", "method", "discussion", "index",
    "search", "link", "structure", "garden", "river", "mountain", "signal", "pattern", "theory"};

// The single source of randomness. Every draw advances the same engine, so an extra, missing or
// moved draw changes everything generated after it.
class Gen {
public:
    explicit Gen(std::uint64_t seed) : rng_(seed) {}
    // Gives 0 to n - 1, and 0 without a draw when n is 0. The standard fixes this engine's output
    // but not that of its distributions, hence the plain modulo.
    std::uint64_t below(std::uint64_t n) { return n == 0 ? 0 : rng_() % n; }
    // Works in millionths: p = 0.15 holds for remainders 0 to 149999.
    bool chance(double p) { return static_cast<double>(rng_() % 1000000) < p * 1000000.0; }
    std::string_view word(bool korean) {
        const auto& words = korean ? kKoreanWords : kEnglishWords;
        return words[below(words.size())];
    }

private:
    std::mt19937_64 rng_;
};

struct Note {
    std::string folder;  // "" for the root
    std::string stem;
};

// The path relative to the vault. It also serves as the key that keeps two notes from sharing a
// file.
std::string path_of(const Note& note) {
    return note.folder.empty() ? note.stem + ".md" : note.folder + "/" + note.stem + ".md";
}

// The parent folder must exist, since opening a stream creates only the file. A failed write ends
// the program.
void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// Expects bare LF line ends: a CRLF already in the text would come out as CR CR LF. The reserve
// allows about 5% growth and is only a hint.
std::string to_crlf(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 20);
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// A minimal PNG: signature, IHDR of a 1x1 image, IEND (the bytes are never decoded here).
std::string tiny_png(Gen& gen) {
    // The lengths are passed explicitly because a plain C string would stop at the first zero byte
    // in the pieces below.
    std::string bytes("\x89PNG\r\n\x1a\n", 8);
    bytes += std::string("\0\0\0\rIHDR\0\0\0\1\0\0\0\1\x08\x06\0\0\0", 21);
    // Random filler makes the images differ; each file has 8 + 21 + 200 + 12 = 241 bytes.
    for (int i = 0; i < 200; ++i) bytes += static_cast<char>(gen.below(256));
    bytes += std::string("\0\0\0\0IEND\xae\x42\x60\x82", 12);
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t count = 0;
    std::uint64_t seed = 1;
    std::filesystem::path out;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (arg == "--notes" && i + 1 < argc) {
            // Text without digits parses as 0, which the usage check below rejects.
            count = std::strtoull(argv[++i], nullptr, 10);
        } else if (arg == "--seed" && i + 1 < argc) {
            seed = std::strtoull(argv[++i], nullptr, 10);
        } else {
            out = arg;
        }
    }
    if (count == 0 || out.empty()) {
        std::fprintf(stderr, "usage: mf_gen_vault --notes N [--seed S] OUT_FOLDER\n");
        return 2;
    }
    // Only a missing or empty folder is accepted, so files from an earlier run cannot mix with the
    // new ones.
    if (std::filesystem::exists(out) && !std::filesystem::is_empty(out)) {
        std::fprintf(stderr, "%s exists and is not empty\n", out.c_str());
        return 2;
    }
    Gen gen(seed);

    // Folders: about one per 25 notes, each under the root or under a folder less than 4 deep.
    std::vector<std::string> folders;
    // Runs parallel to folders: depth[p] belongs to folders[p], and 1 means directly under the
    // root.
    std::vector<int> depth;
    const std::size_t folder_count = std::max<std::size_t>(4, count / 25);
    for (std::size_t i = 0; i < folder_count; ++i) {
        std::string parent;
        int parent_depth = 0;
        // The first folder has no possible parent and goes under the root without this draw; later
        // ones do so 15% of the time.
        if (!folders.empty() && !gen.chance(0.15)) {
            const std::size_t p = gen.below(folders.size());
            // A parent already at depth 4 is not drawn again: the new folder goes under the root
            // instead, which keeps the maximum at 4.
            if (depth[p] < 4) {
                parent = folders[p];
                parent_depth = depth[p];
            }
        }
        const bool korean = gen.chance(0.5);
        // The index keeps folder names distinct even when the same word is drawn twice.
        std::string name = fmt::format("{} {}", gen.word(korean), i);
        folders.push_back(parent.empty() ? name : parent + "/" + name);
        depth.push_back(parent_depth + 1);
    }

    // Notes: names drawn from a shared pool, so that some names repeat in other folders; a name
    // is used once per folder.
    std::vector<std::string> name_pool;
    // Fewer names than notes forces repeats: 1000 notes draw from 900 names, so at least 100 draws
    // hit a name already used.
    const std::size_t pool = std::max<std::size_t>(10, count * 9 / 10);
    for (std::size_t i = 0; i < pool; ++i) {
        const bool korean = gen.chance(0.5);
        name_pool.push_back(fmt::format("{} {} {}", gen.word(korean), gen.word(!korean), i));
    }
    std::vector<Note> notes;
    std::set<std::string> taken;
    for (std::size_t i = 0; notes.size() < count; ++i) {
        Note note;
        note.folder = gen.chance(0.02) ? std::string() : folders[gen.below(folders.size())];
        note.stem = name_pool[gen.below(name_pool.size())];
        // The same name in the same folder gets the pass number as a suffix. That number never
        // recurs and pool names have no parentheses, so the second insert succeeds.
        if (!taken.insert(path_of(note)).second) {
            note.stem += fmt::format(" ({})", i);
            taken.insert(path_of(note));
        }
        notes.push_back(std::move(note));
    }
    // The hubs are simply the first entries of notes: 3 of them below 8000 notes, 5 for 10000.
    const std::size_t hubs = std::max<std::size_t>(3, count / 2000);

    std::filesystem::create_directories(out);
    for (const auto& folder : folders) std::filesystem::create_directories(out / folder);
    // The files in these two dot folders are not in notes, so they are neither link targets nor
    // part of the printed totals.
    std::filesystem::create_directories(out / ".obsidian");
    write_file(out / ".obsidian/app.json", "{}\n");
    std::filesystem::create_directories(out / ".trash");
    write_file(out / ".trash/지운 노트.md", "버린 글\n");

    std::vector<std::string> images;
    for (std::size_t i = 0; i < std::max<std::size_t>(2, count / 50); ++i) {
        const std::string& folder = folders[gen.below(folders.size())];
        std::string name = fmt::format("image {}.png", i);
        // Only the bare file name is kept, so embeds refer to an image without its folder.
        images.push_back(name);
        write_file(out / folder / name, tiny_png(gen));
    }
    // These attachments are not remembered: no note links to them and the summary leaves them out.
    for (std::size_t i = 0; i < std::max<std::size_t>(1, count / 200); ++i) {
        write_file(out / folders[gen.below(folders.size())] / fmt::format("자료 {}.pdf", i),
                   std::string("%PDF-1.4\n%\xe2\xe3\xcf\xd3\n") + std::string(300, 'p'));
    }

    std::size_t crlf = 0, bytes_total = 0, links_total = 0;
    for (std::size_t n = 0; n < notes.size(); ++n) {
        const bool korean = gen.chance(0.6);
        std::string text;
        // Front matter has to open the file, so it is added before the heading.
        if (gen.chance(0.1)) {
            text += "---\naliases:\n";
            text += fmt::format("  - {} {}\n", gen.word(korean), n);
            text += fmt::format("tags: [{}]\n---\n", gen.word(!korean));
        }
        text += fmt::format("# {}\n\n", notes[n].stem);
        // Counts bytes, not characters: 1024 to 5119. The loop checks it only between rounds, so a
        // note usually ends somewhat above it.
        const std::size_t target = 1024 + gen.below(4096);
        // From 3 to 7 links, 5 on average.
        const std::size_t link_goal = 3 + gen.below(5);
        std::size_t links = 0;
        while (text.size() < target) {
            // Each of the three extras has a 1 in 20 chance per round, and a line of prose follows
            // in every case. The link inside the fence and the image embeds are not added to
            // links.
            const std::uint64_t kind = gen.below(20);
            if (kind == 0) {
                text += "```\n[[코드 안의 링크]] not a link\n```\n";
            } else if (kind == 1) {
                text += fmt::format("- [ ] {} {}\n", gen.word(korean), gen.word(korean));
            } else if (kind == 2 && !images.empty()) {
                text += fmt::format("![[{}]]\n", images[gen.below(images.size())]);
            }
            std::string line;
            const std::size_t words = 8 + gen.below(20);
            for (std::size_t w = 0; w < words; ++w) {
                if (w) line += ' ';
                line += gen.word(gen.chance(0.85) ? korean : !korean);
                // Once the goal is met, the chance is no longer drawn.
                if (links < link_goal && gen.chance(0.04)) {
                    const bool to_hub = gen.chance(0.3);
                    // The 70% branch picks from all notes, so it can also land on a hub or on the
                    // note itself.
                    const Note& to = notes[to_hub ? gen.below(hubs) : gen.below(notes.size())];
                    // About 10% of links carry a path and an alias, 9% (a tenth of the remaining
                    // 90%) a heading, and 81% the bare name, which may exist in several folders.
                    if (gen.chance(0.1)) {
                        line += fmt::format(" [[{}/{}|{}]]", to.folder, to.stem, gen.word(korean));
                    } else if (gen.chance(0.1)) {
                        line += fmt::format(" [[{}#{}]]", to.stem, gen.word(korean));
                    } else {
                        line += fmt::format(" [[{}]]", to.stem);
                    }
                    ++links;
                }
            }
            text += line;
            text += gen.chance(0.3) ? "\n\n" : "\n";
        }
        // The text can reach its size before enough links were drawn; the rest are appended here,
        // so links is at least link_goal.
        while (links < link_goal) {
            text += fmt::format("관련: [[{}]]\n", notes[gen.below(notes.size())].stem);
            ++links;
        }
        // Hubs also link out heavily: with these 40, a hub counts 43 to 47 links.
        if (n < hubs) {
            for (int k = 0; k < 40; ++k) text += fmt::format("- [[{}]]\n", notes[gen.below(notes.size())].stem);
            links += 40;
        }
        // Converting last gives the whole file one kind of line end, front matter included, and
        // the byte total below counts the added CRs.
        if (gen.chance(0.1)) {
            text = to_crlf(text);
            ++crlf;
        }
        bytes_total += text.size();
        links_total += links;
        write_file(out / path_of(notes[n]), text);
    }
    std::printf("%zu notes (%zu hubs, %zu CRLF), %zu folders, %zu images, %zu bytes, %zu links\n",
                notes.size(), hubs, crlf, folders.size(), images.size(), bytes_total, links_total);
    return 0;
}
