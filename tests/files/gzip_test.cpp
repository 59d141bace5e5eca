// gzip streams: headers with every optional field, refused headers, cut and
// damaged streams, refills of both buffers, and gzip members of archives.
#include "files_fixture.h"
#include "platform/log.h"
#include "util/util.h"

#include <cstring>
#include <string>
#include <zlib.h>

namespace {

// Optional header fields for gzip_with_zlib to write. A null name or comment, or an empty extra,
// leaves that field out, so a default object gives a header with none of them. The two pointers
// are borrowed and must stay valid through the call.
struct GzipOptions {
    const char *name = nullptr;
    const char *comment = nullptr;
    std::string extra;
    bool header_crc = false;
};

// A gzip file of `data` made by zlib's own gzip writer.
std::string gzip_with_zlib(const std::string &data, const GzipOptions &options = {})
{
    z_stream z = {};
    // 31 is zlib's 15 window bits plus 16, which asks for a gzip wrapper. deflateSetHeader below
    // fails on a stream with any other wrapper.
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
    gz_header header = {};
    // header.extra is a non-const pointer, so it points into this copy, which lives until deflate
    // has written it.
    std::string extra = options.extra;
    header.name = (Bytef *)options.name;
    header.comment = (Bytef *)options.comment;
    if (!extra.empty()) {
        header.extra = (Bytef *)extra.data();
        header.extra_len = (uInt)extra.size();
    }
    header.hcrc = options.header_crc ? 1 : 0;
    header.os = 3;
    // This must come after deflateInit2 and before the first deflate. zlib keeps the pointer, not
    // a copy, so header and extra must outlive the deflate call.
    EXPECT_EQ(deflateSetHeader(&z, &header), Z_OK);
    // The whole stream has to fit, because deflate is called just once. The spare 1024 bytes are
    // margin on top of zlib's own bound.
    std::string out(deflateBound(&z, data.size()) + 1024, '\0');
    z.next_in = (Bytef *)data.data();
    z.avail_in = (uInt)data.size();
    z.next_out = (Bytef *)out.data();
    z.avail_out = (uInt)out.size();
    // Z_STREAM_END means all input was taken and the trailer written; a buffer that was too small
    // would give Z_OK.
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Text that compresses well but not to nothing.
std::string sample_text(int lines)
{
    std::string s;
    for (int i = 0; i < lines; i++)
        s += "line " + std::to_string(i) + " of the sample, value " + std::to_string(i * 7919 % 1000) + "\n";
    return s;
}

// Bytes that do not compress, so the compressed stream is long.
std::string noise(size_t n)
{
    // Seeding on each call makes the bytes depend on n alone, and leaves the shared generator in a
    // new state.
    rng_seed(77);
    std::string s(n, '\0');
    for (char &c : s)
        c = (char)(rng_next() >> 24);
    return s;
}

}  // namespace

class GzipTest : public FilesTest {};

TEST_F(GzipTest, HeadersWithEveryOptionalFieldAreRead)
{
    std::string data = sample_text(500);
    GzipOptions all;
    all.name = "original-name.txt";
    all.comment = "a comment field";
    // The length is given because the literal holds a zero byte: a two-letter id, the length 4
    // with its low byte first, then four data bytes.
    all.extra = std::string("AB\x04\x00wxyz", 8);
    all.header_crc = true;
    // The fields come one at a time and then all together, so a mistake in skipping one of them
    // shows up under its own variant number.
    const GzipOptions variants[] = {{}, {"n.txt", nullptr, "", false}, {nullptr, "c", "", false},
                                    {nullptr, nullptr, "XY\x00\x00", false}, {nullptr, nullptr, "", true}, all};
    int i = 0;
    for (const GzipOptions &options : variants) {
        // Just "v0.txt.gz" and the like exist on disk, so opening "v0.txt" has to fall back to the
        // name with ".gz" added.
        std::string path = install_ + "v" + std::to_string(i++) + ".txt";
        ASSERT_TRUE(test_write_file(path + ".gz", gzip_with_zlib(data, options)));
        EXPECT_EQ(read_all(path), data) << "variant " << i - 1;
    }
}

TEST_F(GzipTest, InstallFolderGzFileServesItsAtName)
{
    std::string data = sample_text(300);
    ASSERT_TRUE(test_write_file(install_ + "tracks/a/terrain.hf.gz", gzip_with_zlib(data)));
    EXPECT_EQ(read_all("@tracks/a/terrain.hf"), data);
    // Asked by its own name the file gives its compressed bytes.
    EXPECT_EQ(read_all("@tracks/a/terrain.hf.gz"), gzip_with_zlib(data));
}

TEST_F(GzipTest, RefusedHeaders)
{
    std::string good = gzip_with_zlib("payload");
    struct Bad {
        const char *why;
        std::string bytes;
    };
    // Each of the next three copies differs from the good stream in one header byte: the flags at
    // 3, the method at 2, the second magic byte at 1.
    std::string reserved = good;
    // Bits 5 to 7 of the flags are reserved in the gzip format, and a reader must refuse a stream
    // that sets one.
    reserved[3] = (char)(reserved[3] | 0x20);
    std::string method = good;
    method[2] = 7;
    std::string magic = good;
    magic[1] = 0x8c;
    // FEXTRA whose length runs past the data, FHCRC cut off.
    std::string long_extra = std::string("\x1f\x8b\x08\x04\0\0\0\0\0\x03\xff\x7f", 12) + "abc";
    // The fixed header is ten bytes. The flag 0x02 promises a two-byte header checksum after it,
    // but one byte follows.
    std::string cut_crc = std::string("\x1f\x8b\x08\x02\0\0\0\0\0\x03\x01", 11);
    // "short" is one byte less than the fixed header. long_extra claims 0x7fff = 32767 bytes of
    // extra field and supplies 3.
    const Bad cases[] = {{"reserved flag", reserved},   {"method", method},          {"magic", magic},
                         {"short", good.substr(0, 9)}, {"extra past end", long_extra}, {"cut crc", cut_crc},
                         {"empty", ""}};
    for (const Bad &b : cases) {
        std::string path = install_ + "bad.bin";
        ASSERT_TRUE(test_write_file(path + ".gz", b.bytes));
        // The refusal must come from the open itself, not from a later read on a handle.
        EXPECT_EQ(vfs_open(path.c_str(), "rb"), nullptr) << b.why;
    }
}

TEST_F(GzipTest, LargeReadsCrossManyRefillsInOrder)
{
    std::string data = noise(100000);  // about 100 KB compressed: several input refills
    std::string path = install_ + "noise.bin";
    ASSERT_TRUE(test_write_file(path + ".gz", gzip_with_zlib(data)));
    VfsFile *f = vfs_open(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    std::string got;
    char block[4096];
    size_t n;
    // Mixed reads: a byte, a peek, blocks crossing the 1024-byte output buffer.
    got += (char)vfs_getc(f);
    // The peeked byte stays in the stream, so the first block read below has to begin with it. The
    // cast matches the 0 to 255 range of the byte calls.
    EXPECT_EQ(vfs_peekc(f), (unsigned char)data[1]);
    while ((n = vfs_read(f, block, sizeof block)) > 0) {
        got.append(block, n);
        // One single byte between blocks shifts each block against the 1024-byte buffer: with full
        // blocks, they start at 1, 4098 and 8195, which is 1, 2 and 3 past a multiple of 1024.
        int c = vfs_getc(f);
        if (c >= 0)
            got += (char)c;
    }
    EXPECT_EQ(got.size(), data.size());
    // Compared as a bool so that a failure doesn't print 100000 bytes of noise.
    EXPECT_TRUE(got == data);
    EXPECT_EQ(f->delivered, data.size());
    EXPECT_EQ(vfs_getc(f), -1);
    EXPECT_EQ(vfs_seek(f, 0), 0);  // gzip handles do not seek
    EXPECT_EQ(vfs_close(f), 1);
}

TEST_F(GzipTest, CutAndDamagedStreamsDeliverWhatInflatedThenEnd)
{
    std::string log_path = test_make_dir("log") + "/log.txt";
    log_reset_for_test();
    // The log goes to a folder that is not searched, so it can't turn up among the game files.
    log_directive(("TOVA_LOGFILE=" + log_path).c_str());

    std::string data = noise(60000);
    std::string whole = gzip_with_zlib(data);
    ASSERT_TRUE(test_write_file(install_ + "fine.bin.gz", whole));
    EXPECT_TRUE(read_all(install_ + "fine.bin") == data);
    std::string cut = whole.substr(0, whole.size() / 2);
    ASSERT_TRUE(test_write_file(install_ + "cut.bin.gz", cut));
    std::string got = read_all(install_ + "cut.bin");
    // Noise hardly shrinks, so half of the file holds roughly 30000 of the 60000 bytes. The loose
    // bounds allow for data lost where the stream breaks off.
    EXPECT_GT(got.size(), 10000u);
    EXPECT_LT(got.size(), data.size());
    EXPECT_TRUE(got == data.substr(0, got.size()));

    // Damage inside compressed (not stored) blocks is found by the inflater.
    std::string text = sample_text(3000);
    std::string damaged = gzip_with_zlib(text);
    for (size_t i = damaged.size() / 2; i < damaged.size() / 2 + 64; i++)
        damaged[i] = (char)(damaged[i] ^ 0x5a);
    ASSERT_TRUE(test_write_file(install_ + "damaged.bin.gz", damaged));
    got = read_all(install_ + "damaged.bin");
    // Just the length is checked: damaged codes can decode to wrong bytes before the inflater
    // notices an error.
    EXPECT_LT(got.size(), text.size());

    log_reset_for_test();
    std::string log = test_read_file(log_path);
    EXPECT_NE(log.find("Warning: gzip data of \"" + install_ + "cut.bin.gz\" is damaged or cut short"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("damaged.bin.gz"), std::string::npos) << log;
    EXPECT_EQ(log.find("fine.bin.gz"), std::string::npos) << log;
}

TEST_F(GzipTest, ArchiveMemberWithGzSuffixIsInflated)
{
    std::string data = sample_text(400);
    std::string packed = gzip_with_zlib(data);
    // The packed member sits between two others, so it has an offset of its own and foreign bytes
    // behind it. Asking for "doc/notes.txt" needs both the ".gz" fall-back and the case-blind
    // lookup.
    ASSERT_TRUE(test_write_file(install_ + "pack.saf",
                                make_archive({{"before.txt", "0123456789"}, {"doc/Notes.TXT.gz", packed},
                                              {"after.txt", "tail"}})));
    EXPECT_EQ(read_all("@doc/notes.txt"), data);
    EXPECT_EQ(read_all("@doc/notes.txt.gz"), packed);
    EXPECT_EQ(read_all("@after.txt"), "tail");
    // The inflater never reads past the member into the next one.
    std::string cut = packed.substr(0, packed.size() - 40);
    // The 40 bytes cut off include the 8-byte gzip trailer, so the inflater still wants input
    // where "NEXTNEXT" begins.
    ASSERT_TRUE(test_write_file(install_ + "cut.saf", make_archive({{"c.gz", cut}, {"next", "NEXTNEXT"}})));
    // The index was built by the reads above and doesn't know "cut.saf" yet.
    vfs_reset_for_test();
    std::string got = read_all("@c");
    EXPECT_TRUE(got == data.substr(0, got.size()));
}

TEST_F(GzipTest, JoinedMembersAreReadInTurnAndTrailingBytesWarnOnce)
{
    std::string log_path = test_make_dir("log") + "/log.txt";
    log_reset_for_test();
    log_directive(("TOVA_LOGFILE=" + log_path).c_str());

    std::string a = sample_text(200), b = noise(40000), c = "third";
    GzipOptions named;
    named.name = "b.bin";
    // Gzip files joined end to end are again a gzip file, holding the joined data. The middle
    // header has a name field, so header parsing is repeated in full.
    std::string joined = gzip_with_zlib(a) + gzip_with_zlib(b, named) + gzip_with_zlib(c);
    ASSERT_TRUE(test_write_file(install_ + "joined.bin.gz", joined));
    EXPECT_TRUE(read_all(install_ + "joined.bin") == a + b + c);
    // An archive member stops at its own end, even with a next member there.
    ASSERT_TRUE(test_write_file(install_ + "m.saf",
                                make_archive({{"j.gz", gzip_with_zlib(a) + gzip_with_zlib(c)},
                                              {"next", gzip_with_zlib("not mine")}})));
    vfs_reset_for_test();
    EXPECT_EQ(read_all("@j"), a + c);

    // Zero padding, plain text, and a lone first magic byte that looks like the start of another
    // header.
    const std::string tails[] = {std::string(16, '\0'), "garbage after the members", "\x1f"};
    for (const std::string &tail : tails) {
        ASSERT_TRUE(test_write_file(install_ + "tail.bin.gz", gzip_with_zlib(a) + gzip_with_zlib(c) + tail));
        EXPECT_EQ(read_all(install_ + "tail.bin"), a + c);
    }
    log_reset_for_test();
    std::string log = test_read_file(log_path);
    EXPECT_EQ(log.find("joined.bin.gz"), std::string::npos) << log;
    size_t warnings = 0;
    // Stepping one past each match start lets the search go on to the next warning.
    for (size_t at = 0; (at = log.find("tail.bin.gz\" ends with bytes that are no gzip data", at)) !=
                        std::string::npos;
         at++)
        warnings++;
    EXPECT_EQ(warnings, 3u) << log;  // one for each file
}
