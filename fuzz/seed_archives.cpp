// Writes the fuzzing seeds into the folder named on the command line: archive/ holds archives
// that vnarc create makes of small trees (compressed or stored, encrypted or not, empty files,
// folders only, many small files), stages/ every stored stream of them (the catalogue's and each
// file's) in the stage target's input form, tree/ descriptions of trees for the creation target.
#include "archiver/archive_writer.h"
#include "common/records.h"
#include "fuzz_support.h"
#include "pipeline/cancel_signal.h"
#include "stage_run.h"
#include "tree_input.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <zlib.h>

namespace {

using namespace vnfuzz;

// Fills size bytes in 64-byte runs that alternate between generated bytes (even runs) and the
// repeated letters of "seed" (odd runs), so the data is partly compressible. The same seed always
// gives the same bytes.
std::vector<std::uint8_t> Pattern(std::size_t size, unsigned seed) {
    std::vector<std::uint8_t> bytes(size);
    // The seed only sets the starting state. Each byte then takes bits 16 to 23 of a linear
    // congruential step.
    unsigned x = seed * 2654435761u + 1;
    for (std::size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        bytes[i] =
            (i / 64) % 2 == 0 ? static_cast<std::uint8_t>(x >> 16) : static_cast<std::uint8_t>("seed"[i % 4]);
    }
    return bytes;
}

// Reads the whole file as bytes. A file that cannot be opened gives an empty vector.
std::vector<std::uint8_t> ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Builds the source trees that the archive seeds are made of, below the scratch folder: a mixed
// tree, a folder of empty files, a tree of folders alone, a single file and a folder of 48 small
// files.
void MakeTrees(const fs::path& source) {
    const auto write = [&](const char* name, const std::vector<std::uint8_t>& bytes) {
        // Parent folders come first, because WriteFile only opens the file and aborts when that
        // fails.
        fs::create_directories((source / name).parent_path());
        WriteFile(source / name, bytes.data(), bytes.size());
    };
    write("mixed/a.txt", std::vector<std::uint8_t>(300, 'a'));
    write("mixed/empty.bin", {});
    write("mixed/sub/b.bin", Pattern(2000, 1));
    // An empty folder exists only as a folder, with no file inside to make it.
    fs::create_directories(source / "mixed/sub/nothing inside");
    write("empty files/one", {});
    write("empty files/two", {});
    fs::create_directories(source / "folders only/x/y");
    fs::create_directories(source / "folders only/z");
    write("mixed/sub/c.bin", Pattern(20000, 3)); // decrypted windows of 8 KiB and more
    write("single.txt", Pattern(100, 2));
    // Enough small files to be decoded ahead, yet the stored archive within the targets' 64 KiB.
    for (unsigned i = 0; i < 48; ++i)
        write(("many/d" + std::to_string(i % 3) + "/f" + std::to_string(i)).c_str(), Pattern(10 + 7 * i, i));
}

// The creation target's inputs: small trees, many small files, files cut into segments.
void WriteTreeSeeds(const fs::path& folder) {
    const auto save = [&](const char* name, const TreeInput& input) {
        // Writes the tree description's bytes as one seed file.
        WriteFile(folder / name, input.Bytes().data(), input.Bytes().size());
    };
    // Two threads and level 9. The three Up calls after "empty" climb from a/deeper/empty back to
    // the root, so b, random and zeros land at the top, and random, being over 0xFFFF bytes, is
    // stored scaled.
    save("mixed", TreeInput(2, 9)
                      .Folder("a")
                      .File("x", "hello, world\n")
                      .File("empty", "")
                      .MadeUp("text", 3000, TreeInput::Text)
                      .Folder("deeper")
                      .Folder("empty")
                      .Up()
                      .Up()
                      .Up()
                      .Folder("b")
                      .Up()
                      .MadeUp("random", 70000, TreeInput::Random)
                      .MadeUp("zeros", 5000, TreeInput::Zeros));
    TreeInput many(3, 6);
    for (int i = 0; i < 45; ++i) {
        // A new folder, d0 to d2, every 15 files. The Up before d0 happens at the root and is
        // ignored; the later ones leave the previous folder.
        if (i % 15 == 0) many.Up().Folder("d" + std::to_string(i / 15));
        // Contents are 0 to 56 copies of one letter, empty files included.
        many.File("f" + std::to_string(i),
                  std::string(static_cast<std::size_t>(i % 9 * 7), static_cast<char>('a' + i % 26)));
    }
    save("many", many);
    // Two files over 0xFFFF bytes are stored scaled by 32, and together they stay under the 4 MiB
    // total that BuildTree allows.
    save("segments", TreeInput(2, 1)
                         .MadeUp("random", 1200000, TreeInput::Random)
                         .MadeUp("text", 1100000, TreeInput::Text)
                         .File("small", "after the large ones"));
}

// The stage target's input: flags, the push lengths, the stream.
void WriteStageSeed(const fs::path& path, std::uint32_t flags, const std::vector<std::uint16_t>& pieces,
                    const std::uint8_t* stream, std::size_t size) {
    // The stage target reads only the two low flag bits, and it takes the count byte modulo 16, so
    // at most 15 push lengths count.
    std::vector<std::uint8_t> seed = {static_cast<std::uint8_t>(flags),
                                      static_cast<std::uint8_t>(pieces.size())};
    for (const std::uint16_t piece : pieces)
        seed.insert(seed.end(), {static_cast<std::uint8_t>(piece), static_cast<std::uint8_t>(piece >> 8)});
    seed.insert(seed.end(), stream, stream + size);
    WriteFile(path, seed.data(), seed.size());
}

// Every stored stream of an archive, found through its trailer and its decoded catalogue.
void WriteStreams(const fs::path& archive, const fs::path& folder, const std::string& prefix) {
    const std::vector<std::uint8_t> bytes = ReadAll(archive);
    PayloadTrailer trailer{};
    if (bytes.size() < sizeof trailer) return;
    // The trailer is the archive's last sizeof(PayloadTrailer) bytes. They are copied out rather
    // than cast in place, so no unaligned or type-punned read is made.
    std::memcpy(&trailer, bytes.data() + bytes.size() - sizeof trailer, sizeof trailer);
    const std::uint32_t flags = trailer.archiveFlags;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> streams = {
        {std::uint64_t{trailer.catalogueOffset}, std::uint64_t{trailer.catalogueStoredSize}}};
    // The catalogue is decoded with the archive's own flags and up to 16 MiB of it kept, because
    // its records are parsed from the kept bytes.
    const StageResult catalogue =
        RunStages(flags, bytes.data() + trailer.catalogueOffset, trailer.catalogueStoredSize, {}, 1u << 24);
    // Records are read in fixed steps of sizeof(CatalogueRecord). A failed decode leaves the
    // catalogue stream alone in the list, and a partial record at the end is not read.
    for (std::size_t at = 0; catalogue.code == 0 && at + sizeof(CatalogueRecord) <= catalogue.bytes.size();
         at += sizeof(CatalogueRecord)) {
        CatalogueRecord record;
        std::memcpy(&record, catalogue.bytes.data() + at, sizeof record);
        // A stored size of zero gives nothing to push, so such entries are left out.
        if (record.header.storedSize != 0)
            streams.emplace_back(std::uint64_t{record.streamOffset}, std::uint64_t{record.header.storedSize});
    }
    int index = 0;
    for (const auto& [offset, size] : streams) {
        // Streams that reach past the file end are skipped without using up an index, so the names
        // stay consecutive.
        if (offset + size > bytes.size()) continue;
        const std::string name = prefix + "-" + std::to_string(index++);
        WriteStageSeed(folder / (name + "-whole"), flags, {}, bytes.data() + offset, size);
        // Each stream is written twice: once in one push, once in pushes of 1, 7, 9 and 8 bytes
        // with the rest after them.
        WriteStageSeed(folder / (name + "-split"), flags, {1, 7, 9, 8}, bytes.data() + offset, size);
    }
}

// Streams that inflate beyond 32 KiB in several dynamic blocks, small enough for the stage
// target: the inflater hands such blocks to ISA-L, the first ones and any malformed one to zlib.
void WriteLongOutputStageSeeds(const fs::path& folder) {
    static const char* const kWords[] = {"archiv ", "soubor ", "slozka ",  "heslo ", "rozbalit ", "zvolene ",
                                         "data ",   "cesta ",  "prepsat ", "chyba ", "hotovo\n"};
    std::vector<std::uint8_t> text;
    std::uint32_t random = 12345;
    // Builds at least 96 KiB of text from eleven words, each picked by bits 16 and up of a linear
    // congruential step, so the output passes 32 KiB several times.
    while (text.size() < 96 * 1024) {
        random = random * 1103515245u + 12345u;
        const char* word = kWords[(random >> 16) % (sizeof kWords / sizeof kWords[0])];
        text.insert(text.end(), word, word + std::strlen(word));
    }
    z_stream z{};
    if (deflateInit(&z, 9) != Z_OK) return;
    // The 1024 bytes beyond deflateBound leave room for what each Z_BLOCK flush adds.
    std::vector<std::uint8_t> stream(deflateBound(&z, static_cast<uLong>(text.size())) + 1024);
    z.next_out = stream.data();
    z.avail_out = static_cast<uInt>(stream.size());
    // A block boundary after every 8 KiB of text.
    for (std::size_t at = 0; at < text.size(); at += 8192) {
        z.next_in = text.data() + at;
        z.avail_in = static_cast<uInt>(std::min<std::size_t>(8192, text.size() - at));
        // Z_BLOCK closes a block at the end of each 8 KiB chunk, and the last chunk finishes the
        // stream. There are at least twelve chunks.
        deflate(&z, at + 8192 >= text.size() ? Z_FINISH : Z_BLOCK);
    }
    stream.resize(z.total_out);
    deflateEnd(&z);
    // Flags 1 marks the stream as compressed and not encrypted.
    WriteStageSeed(folder / "long-output-whole", 1, {}, stream.data(), stream.size());
    WriteStageSeed(folder / "long-output-split", 1, {4000, 3, 5000}, stream.data(), stream.size());
}

} // namespace

int main(int argc, char** argv) {
    // Exits with 2 on a wrong command line and with 1 when an archive cannot be written.
    if (argc != 2) {
        std::fprintf(stderr, "usage: vn_fuzz_seeds FOLDER\n");
        return 2;
    }
    const fs::path out = argv[1];
    // The source trees live in the scratch folder, which is removed at exit, so only the seeds
    // stay in the output folder.
    const fs::path source = ScratchFolder() / "source";
    MakeTrees(source);
    fs::create_directories(out / "archive");
    fs::create_directories(out / "stages");
    fs::create_directories(out / "tree");
    WriteTreeSeeds(out / "tree");
    WriteLongOutputStageSeeds(out / "stages");

    const struct {
        const char* name;
        const char* input;
        bool compress, encrypt;
    } archives[] = {
        {"mixed-compressed-encrypted", "mixed", true, true},
        {"mixed-stored-encrypted", "mixed", false, true},
        {"mixed-compressed", "mixed", true, false},
        {"mixed-stored", "mixed", false, false},
        {"empty-files-compressed-encrypted", "empty files", true, true},
        {"empty-files-stored", "empty files", false, false},
        {"folders-only-compressed-encrypted", "folders only", true, true},
        {"folders-only-stored", "folders only", false, false},
        {"single-compressed-encrypted", "single.txt", true, true},
        {"many-compressed-encrypted", "many", true, true},
        {"many-stored-encrypted", "many", false, true},
        {"many-compressed", "many", true, false},
        {"many-stored", "many", false, false},
    };
    CancelSignal noCancel(nullptr);
    for (const auto& a : archives) {
        ArchiveRequest request;
        request.archivePath = (out / "archive" / (std::string(a.name) + ".vna")).string();
        request.inputs = {(source / a.input).string()};
        // Archives are written with the password every target opens them with, so the encrypted
        // seeds decode in the targets.
        AnsiToWide(kPassword, request.password);
        request.compress = a.compress;
        request.encrypt = a.encrypt;
        const Status written = WriteArchive(request, noCancel, nullptr, nullptr);
        if (!written.ok()) {
            std::fprintf(stderr, "vn_fuzz_seeds: %s: %s\n", a.name, written.message().c_str());
            return 1;
        }
        // Stage seeds carry the archive's name as a prefix, so streams of different archives do
        // not overwrite each other.
        WriteStreams(request.archivePath, out / "stages", a.name);
    }
    return 0;
}
