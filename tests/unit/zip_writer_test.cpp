/*
 * Checks ZipWriter by collecting the pieces it hands to an output callback and reading the joined
 * bytes back with libzip, an independent reader. The other tests make the callback fail, or call
 * the writer out of order, and check the returned Status. Entries go in either whole through
 * addEntry or as beginEntry, write and endEntry, with finish last.
 */
#include "platform/files/zip_writer.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <memory>
#include <string>
#include <vector>

#include "test_support.h"

namespace skinprofit {
namespace {

struct ZipEntry {
    std::string name;
    std::string content;
    std::time_t mtime;
};

// Reads a container back with libzip, checking that the local headers agree with the directory.
std::vector<ZipEntry> readZip(const std::string& bytes) {
    std::vector<ZipEntry> entries;
    zip_error_t error;
    zip_error_init(&error);
    // The 0 leaves the buffer owned by the caller, so bytes must outlive the archive.
    zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY | ZIP_CHECKCONS, &error) : nullptr;
    EXPECT_NE(archive, nullptr) << zip_error_strerror(&error);
    // ASSERT_NE can't be used in a function that returns a value, so the null case needs its own
    // return. A failed open leaves the source with the caller, while a successful one hands it to
    // the archive.
    if (archive == nullptr) {
        zip_source_free(source);
        return entries;
    }
    for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i) {
        zip_stat_t stat;
        EXPECT_EQ(zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat), 0);
        std::string content(stat.size, '\0');
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        EXPECT_NE(file, nullptr);
        if (file != nullptr) {
            // libzip checks the checksum when the whole entry has been read.
            EXPECT_EQ(zip_fread(file, content.data(), stat.size), static_cast<zip_int64_t>(stat.size));
            char extra;
            // One read past the end must give 0 for end of file; a checksum mismatch would give
            // -1.
            EXPECT_EQ(zip_fread(file, &extra, 1), 0) << zip_error_strerror(zip_file_get_error(file));
            zip_fclose(file);
        }
        entries.push_back({stat.name, content, stat.mtime});
    }
    zip_close(archive);
    return entries;
}

TEST(ZipWriter, EntriesWrittenInPiecesReadBackWholeWithTheirTime) {
    // In POSIX notation CST-8 is eight hours ahead of UTC. ZIP's basic time field holds local time
    // in two-second steps, so the even timestamp below can survive exactly.
    testing::ScopedTimeZone zone("CST-8");
    std::string bytes;
    ZipWriter zip(
        [&bytes](std::string_view piece) {
            bytes += piece;
            return Status{};
        },
        1684479846, "test.zip");
    // A streamed entry larger than the output buffer, in pieces of odd sizes, and small whole ones.
    std::string large;
    for (int i = 0; large.size() < 3'000'000; ++i) large += "<c r=\"A" + std::to_string(i * 7919) + "\"/>";
    ASSERT_TRUE(zip.addEntry("first.xml", "<a/>").ok());
    ASSERT_TRUE(zip.addEntry("empty", "").ok());
    ASSERT_TRUE(zip.beginEntry("dir/large.xml").ok());
    // Just over 3,000,000 bytes makes 46 writes, the last one short because substr stops at the
    // end.
    for (std::size_t at = 0; at < large.size(); at += 65537) {
        ASSERT_TRUE(zip.write(std::string_view(large).substr(at, 65537)).ok());
    }
    ASSERT_TRUE(zip.endEntry().ok());
    ASSERT_TRUE(zip.finish().ok());

    std::vector<ZipEntry> entries = readZip(bytes);
    // Stops here on a wrong count, since the indexing below needs three entries.
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].name, "first.xml");
    EXPECT_EQ(entries[0].content, "<a/>");
    EXPECT_EQ(entries[1].name, "empty");
    EXPECT_EQ(entries[1].content, "");
    EXPECT_EQ(entries[2].name, "dir/large.xml");
    // Comparing inside EXPECT_TRUE keeps megabytes of text out of a failure message.
    EXPECT_TRUE(entries[2].content == large);
    for (const ZipEntry& entry : entries) EXPECT_EQ(entry.mtime, 1684479846) << entry.name;
}

TEST(ZipWriter, TheFirstOutputFailureStopsTheContainer) {
    int calls = 0;
    ZipWriter zip(
        [&calls](std::string_view) {
            ++calls;
            return Status{Error{"write out.zip: No space left on device"}};
        },
        0, "out.zip");
    Status added = zip.addEntry("a", "text");
    ASSERT_FALSE(added.ok());
    EXPECT_EQ(added.error(), "write out.zip: No space left on device");
    // One call shows that addEntry sent nothing more after the callback failed.
    EXPECT_EQ(calls, 1);
}

TEST(ZipWriter, RefusesMisuseWithItsOwnName) {
    std::string bytes;
    ZipWriter zip(
        [&bytes](std::string_view piece) {
            bytes += piece;
            return Status{};
        },
        0, "write book.xlsx");
    Status outside = zip.write("x");
    ASSERT_FALSE(outside.ok());
    // The constructor's last argument becomes the prefix of the writer's own errors, unlike the
    // callback's error above, which comes back unchanged.
    EXPECT_EQ(outside.error(), "write book.xlsx: write outside an entry");
    ASSERT_TRUE(zip.beginEntry("a").ok());
    // Entry "a" is still open, so neither a second entry nor finish is accepted.
    EXPECT_FALSE(zip.beginEntry("b").ok());
    EXPECT_FALSE(zip.finish().ok());
}

}  // namespace
}  // namespace skinprofit
