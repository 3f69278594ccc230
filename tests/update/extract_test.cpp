/*
 * Checks what extractArchive and prepareUpdate leave on disk when they refuse an archive, and when
 * they accept one. Archives are built in memory with one flaw each, then unpacked into a folder
 * whose contents are known beforehand, so anything left behind shows up in the listing.
 * extractArchive is tested for entries that lead outside, for limits on size, count and
 * compression, and isSafeEntryName for the names alone. prepareUpdate adds the key and the
 * signature in front of the unpacking and yields a folder with the new build.
 */
#include <gtest/gtest.h>

#include "update/extract.h"
#include "update/signature.h"
#include "update/update.h"
#include "update_fixture.h"

namespace tarv::update::test {
namespace {

class Extract : public ProgramFolder {};

TEST_F(Extract, HostileEntriesRefuseTheWholeArchive) {
    // A real file for the hard link to point at: without it, making the link would fail for want
    // of a target and prove nothing about the refusal.
    writeAll(outside / "target", "outside file");
    const std::vector<std::pair<const char*, std::string>> archives = {
        {"tar ../", makeArchive({{"ok.txt", "x"}, {"../escaped.txt", "x"}})},
        {"tar absolute", makeArchive({{"ok.txt", "x"}, {(outside / "absolute.txt").string(), "x"}})},
        {"tar symlink out", makeArchive({{"link", "", Entry::Symlink, outside.string()}})},
        {"tar through symlink",
         makeArchive({{"link", "", Entry::Symlink, outside.string()}, {"link/through.txt", "x"}})},
        {"tar hardlink", makeArchive({{"hard", "", Entry::Hardlink, (outside / "target").string()}})},
        {"zip ../", makeArchive({{"ok.txt", "x"}, {"../escaped.txt", "x"}}, true)},
        {"not an archive", "plain bytes, no archive at all"},
    };
    // All archives share one dir, so each refusal has to leave it as the next case expects it.
    // Both ok.txt and link are valid names that come before or with the offending part, and
    // neither may remain.
    for (const auto& [what, bytes] : archives) {
        SCOPED_TRACE(what);
        const ExtractResult result = extractArchive(bytes, dir);
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.refused.empty());
        EXPECT_EQ(listTree(dir), std::set<std::string>{"tarvororav"});
        EXPECT_EQ(listTree(outside), std::set<std::string>{"target"});
        EXPECT_EQ(readAll(outside / "target"), "outside file");
        EXPECT_FALSE(fs::exists(root / "escaped.txt"));
    }
}

TEST_F(Extract, ArchivesPastALimitAreRefusedBeforeAnythingIsWritten) {
    const std::string kib(1024, 'x');
    // ratioFreeBytes equals totalBytes, so the compression ratio can't be what refuses an archive
    // in this table.
    const ExtractLimits small{
        .totalBytes = 4096, .entryBytes = 2048, .entries = 3, .compressionRatio = 10, .ratioFreeBytes = 4096};
    struct Case {
        const char* what;
        std::string archive;
        ExtractLimit exceeded;
    };
    // The limits are inclusive: the first case has 2048 bytes in its largest entry, 2048 + 1024 +
    // 1024 = 4096 in total and 3 entries, and passes. The others go one step past a single limit:
    // 2049 bytes in an entry, 4097 together, a fourth entry. The last sends only a header that
    // claims 2^40 bytes, so the claim itself must be enough to refuse it.
    const Case cases[] = {
        {"at every limit", makeArchive({{"a", kib + kib}, {"b", kib}, {"c", kib}}), ExtractLimit::None},
        {"one entry too large", makeArchive({{"a", kib + kib + "x"}}), ExtractLimit::EntrySize},
        {"too large together", makeArchive({{"a", kib + kib}, {"b", kib + kib}, {"c", "x"}}),
         ExtractLimit::TotalSize},
        {"too many entries", makeArchive({{"a"}, {"b"}, {"c"}, {"d"}}), ExtractLimit::EntryCount},
        {"a folder counts as an entry", makeArchive({{"a"}, {"b"}, {"c", "", Entry::Folder}, {"c/d"}}),
         ExtractLimit::EntryCount},
        {"declared, not sent", declaredTarEntry("a", 1ull << 40), ExtractLimit::EntrySize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Unpacked into outside, which starts empty, while dir already holds the old program.
        const ExtractResult result = extractArchive(c.archive, outside, small);
        EXPECT_EQ(result.ok, c.exceeded == ExtractLimit::None) << result.refused;
        EXPECT_EQ(result.exceeded, c.exceeded);
        // The accepted archive leaves its files, which would fail the emptiness check here and in
        // the cases after it.
        if (c.exceeded == ExtractLimit::None) {
            fs::remove_all(outside);
            fs::create_directories(outside);
        }
        EXPECT_TRUE(fs::is_empty(outside));
    }

    // Zeros pack about a thousand to one: past the ratio once beyond what it leaves free.
    const std::string zeros(8 << 10, '\0');
    // The limits not named keep their defaults. The 8192 zeros exceed the free 4096 bytes and at
    // 10 to 1 would need some 820 packed bytes, far more than they take up. The last check unpacks
    // exactly 4096, which is still free however well it packs.
    const ExtractLimits ratio{.compressionRatio = 10, .ratioFreeBytes = 4096};
    const ExtractResult bomb = extractArchive(makeArchive({{"zeros", zeros}}, true), outside, ratio);
    EXPECT_EQ(bomb.exceeded, ExtractLimit::CompressionRatio);
    EXPECT_TRUE(fs::is_empty(outside));
    EXPECT_TRUE(extractArchive(makeArchive({{"zeros", zeros.substr(0, 4096)}}, true), outside, ratio).ok);
}

TEST(EntryNames, OnlyRelativeNamesBelowTheFolder) {
    // Dots alone don't make a name bad: "a..b" and "..." hold no component that is exactly "..".
    for (const char* good : {"a", "a/b.txt", "./a", "a..b", "...", "新版/说明.txt"})
        EXPECT_TRUE(isSafeEntryName(good)) << good;
    // "a/.." and "a/../b" would stay inside the folder once resolved, yet are refused: no ".."
    // component is accepted, wherever it leads, nor one set off by backslashes.
    for (const char* bad : {"", "/etc/passwd", "..", "../a", "a/..", "a/../../b", "a\\..\\b", "a/../b"})
        EXPECT_FALSE(isSafeEntryName(bad)) << bad;
}

TEST_F(Extract, PrepareChecksTheKeyAndSignatureBeforeUnpacking) {
    // Each generates its own key pair, so a signature by stranger is well formed but doesn't match
    // the key publisher gives out.
    const TestPublisher publisher, stranger;
    const std::string archive = makeArchive({{"NewBuild", "new"}, {"../escaped.txt", "x"}});
    const std::string good = makeArchive({{"NewBuild", "new"}, {"lib/extra.txt", "x"}});
    struct Case {
        const char* what;
        std::string archive;
        std::optional<Bytes> signature;
        std::string key;
        Prepared outcome;
    };
    // Each case spoils one part of a combination that is otherwise Ready. The hostile archive
    // carries a valid signature from the right publisher, which shows that signing doesn't exempt
    // entries from the name check.
    const Case cases[] = {
        {"no key", good, publisher.sign(good), "", Prepared::NoKey},
        {"malformed key", good, publisher.sign(good), "not a key", Prepared::NoKey},
        {"no signature", good, std::nullopt, publisher.keyText(), Prepared::NoSignature},
        {"short signature", good, publisher.sign(good).substr(0, 10), publisher.keyText(),
         Prepared::BadSignature},
        {"stranger's signature", good, stranger.sign(good), publisher.keyText(), Prepared::BadSignature},
        {"altered archive", good + "!", publisher.sign(good), publisher.keyText(), Prepared::BadSignature},
        {"hostile entry", archive, publisher.sign(archive), publisher.keyText(), Prepared::CannotUnpack},
        {"no build inside", good, publisher.sign(good), publisher.keyText(), Prepared::NoExecutable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The archive good holds NewBuild, so asking for OtherBuild lets that case pass every
        // earlier check and fail only on the missing program.
        const Text name = c.outcome == Prepared::NoExecutable ? "OtherBuild" : "NewBuild";
        const PreparedUpdate prepared = prepareUpdate(c.archive, c.signature, c.key, dir, name);
        EXPECT_EQ(prepared.outcome, c.outcome);
        // The last two cases get past the signature, so whatever was created for unpacking has to
        // be gone again as well.
        EXPECT_EQ(listTree(dir), std::set<std::string>{"tarvororav"});
        EXPECT_FALSE(preparedReason(c.outcome).empty());
    }

    const PreparedUpdate ready =
        prepareUpdate(good, publisher.sign(good), publisher.keyText(), dir, "NewBuild");
    ASSERT_EQ(ready.outcome, Prepared::Ready);
    EXPECT_EQ(ready.executable, ready.folder / "NewBuild");
    // The folder sits directly below the program's own, and on success it stays there with the
    // build inside.
    EXPECT_EQ(ready.folder.parent_path(), dir);
    EXPECT_EQ(readAll(ready.executable), "new");
    EXPECT_EQ(ready.digest, fileDigest("new"));
    // Only inside its own folder: the program's files stay as they were.
    EXPECT_EQ(readAll(oldExe), "the old build");
    EXPECT_FALSE(fs::exists(dir / "NewBuild"));
}

}  // namespace
}  // namespace tarv::update::test
