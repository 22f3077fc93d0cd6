// Files that are not 8-bit text: UTF-16 with its mark is worked on as text
// and keeps its encoding; anything else holding a NUL byte is left alone by
// the replace run and the splitter, and comes back byte for byte from the
// undo.
#include <gtest/gtest.h>

#include <random>

#include "backup.h"
#include "recording_ui_port.h"
#include "replace_run.h"
#include "run_fixture.h"
#include "splitter.h"
#include "temp_dir.h"
#include "text_encoding.h"
#include "text_files.h"

namespace {

using namespace std::string_literals;

// UTF-16 bytes with their mark, made plainly from UTF-16 text.
std::string Utf16(std::u16string_view text, bool bigEndian) {
  // The mark comes first, in the chosen byte order. Each 16-bit unit is then split into its high
  // and low byte and written in that order, so 'ü' (U+00FC) becomes FC 00 little-endian and 00 FC
  // big-endian. Characters above U+FFFF arrive as two surrogate units and are written one after
  // the other.
  std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t unit : text) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    bytes += bigEndian ? high : low;
    bytes += bigEndian ? low : high;
  }
  return bytes;
}

// The fixed seed makes the same bytes come out on every run. The char cast keeps only the low byte
// of each 32-bit draw.
std::string RandomBytes(size_t size) {
  std::mt19937 random(1234);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// The expected kind is k8Bit whenever any UTF-16 check fails. A mark with no text after it still
// counts as little-endian. An odd byte count, a high surrogate (3D D8 read as D83D) followed by
// 'b' or by nothing, or a low surrogate (DE00 big-endian) with no high one in front all fall back
// to 8-bit. So do the UTF-32 mark, whose 00 00 after FF FE reads as a zero unit, and units with no
// mark at all.
TEST(TextEncoding, Utf16NeedsMarkEvenLengthPairedSurrogatesAndNoNul) {
  struct TCase {
    const char* what;
    std::string bytes;
    TTextKind kind;
  };
  const TCase cases[] = {
      {"LE", Utf16(u"Grüße\r\n", false), TTextKind::kUtf16Le},
      {"BE", Utf16(u"Grüße\r\n", true), TTextKind::kUtf16Be},
      {"mark alone", "\xFF\xFE", TTextKind::kUtf16Le},
      {"surrogate pair", Utf16(u"\U0001F600", false), TTextKind::kUtf16Le},
      {"odd length", Utf16(u"ab", false) + "c", TTextKind::k8Bit},
      {"lone high surrogate", Utf16(u"a", false) + "\x3D\xD8" + "b\0"s, TTextKind::k8Bit},
      {"high surrogate at the end", Utf16(u"a", false) + "\x3D\xD8", TTextKind::k8Bit},
      {"lone low surrogate", Utf16(u"a", true) + "\xDE\x00"s, TTextKind::k8Bit},
      {"UTF-32 mark", "\xFF\xFE\0\0h\0\0\0"s, TTextKind::k8Bit},
      {"no mark", "h\0i\0"s, TTextKind::k8Bit},
  };
  for (const TCase& c : cases) EXPECT_EQ(Utf16Kind(c.bytes), c.kind) << c.what;
}

// Decoding goes from whole UTF-16 files to UTF-8. Encoding goes back through TUtf16Encoder, which
// receives its input in pieces.
TEST(TextEncoding, DecodesAndEncodesBothByteOrdersWhateverThePieces) {
  const std::u16string text = u"Grüße 😀 \u20AC\r\nzwei\r\n";
  const std::string utf8 = "Grüße 😀 €\r\nzwei\r\n";
  for (bool bigEndian : {false, true}) {
    const std::string bytes = Utf16(text, bigEndian);
    const TTextKind kind = bigEndian ? TTextKind::kUtf16Be : TTextKind::kUtf16Le;
    EXPECT_EQ(Utf16ToUtf8(bytes, kind), utf8);
    // Cutting the UTF-8 input at every offset puts some cuts inside the two-byte umlauts and the
    // four-byte emoji. Each cut must give the same bytes as one call, so the encoder has to carry
    // an unfinished sequence from one Encode call to the next.
    for (size_t cut = 0; cut <= utf8.size(); ++cut) {  // a piece may end inside a sequence
      TUtf16Encoder encoder(kind);
      // The output starts with Mark() because Encode appends only code units, and Utf16's bytes
      // begin with the mark.
      std::string out(encoder.Mark());
      encoder.Encode(std::string_view(utf8).substr(0, cut), out);
      encoder.Encode(std::string_view(utf8).substr(cut), out);
      encoder.Finish(out);
      ASSERT_EQ(out, bytes) << "cut at " << cut;
    }
    // EncodedSize counts the code units only, so the two mark bytes are added to match the whole
    // file.
    EXPECT_EQ(TUtf16Encoder::EncodedSize(utf8) + 2, bytes.size());
  }
  // What is not UTF-8 becomes U+FFFD, one per byte, and is counted so.
  TUtf16Encoder encoder(TTextKind::kUtf16Le);
  std::string out;
  // 'a' gives 61 00. E4 opens a three-byte sequence, but C3 is not a continuation byte. C3 is then
  // still open when Finish is called. The expected output shows each of them as one FD FF, which
  // gives six bytes.
  encoder.Encode("a\xE4\xC3", out);
  encoder.Finish(out);
  EXPECT_EQ(out, "a\0\xFD\xFF\xFD\xFF"s);
  EXPECT_EQ(TUtf16Encoder::EncodedSize("a\xE4\xC3"), out.size());
}

using TextKindsTest = TRunFixture;

// Each case runs in an empty directory, one file at a time: replace "alt" by "neu" with backup,
// restore, then split into one-line pieces with the original set for deletion. The UTF-16 cases
// keep their byte order, but the backup copy already has CR LF after every line, including the
// last one. That copy, not the original bytes, is what the restore brings back. Every other case
// must pass through all three steps without any change to its bytes.
TEST_F(TextKindsTest, ReplaceUndoAndSplitOnFilesThatAreNotEightBitText) {
  struct TCase {
    const char* what;
    std::string file;
    // Empty for a file that is left alone: its bytes stay, no copy, no piece.
    std::string replaced, copy;
    std::vector<std::string> pieces;  // one line each
  };
  // The PNG header has NUL bytes right after its signature.
  const std::string png = "\x89PNG\r\n\x1A\n\0\0\0\rIHDR\0\0\0\x10"s;
  const std::vector<TCase> cases = {
      {"UTF-16 LE, LF only",
       Utf16(u"Grüße alt\nalt 😀", false),
       Utf16(u"Grüße neu\r\nneu 😀\r\n", false),
       Utf16(u"Grüße alt\r\nalt 😀\r\n", false),
       {Utf16(u"Grüße alt\r\n", false), Utf16(u"alt 😀\r\n", false)}},
      {"UTF-16 BE",
       Utf16(u"alt\r\n", true),
       Utf16(u"neu\r\n", true),
       Utf16(u"alt\r\n", true),
       {Utf16(u"alt\r\n", true)}},
      {"UTF-16 of odd length", Utf16(u"alt\n", false) + "x", "", "", {}},
      {"UTF-32", "\xFF\xFE\0\0a\0\0\0l\0\0\0t\0\0\0"s, "", "", {}},
      {"PNG header", png, "", "", {}},
      {"random bytes", RandomBytes(1 << 16), "", "", {}},
      {"one NUL in plain text", "alt\nalt\0alt\n"s, "", "", {}},
      {"a UTF-16 mark, then a lone surrogate and no NUL",
       "\xFF\xFE\x2D\x4E\x0A\x4E\x41\xDC\x0D\x4E"s,
       "",
       "",
       {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    TTempDir fresh;
    TRecordingUiPort port;
    TFileSelection s(port);
    s.DirectoryText = fresh.Path();
    fresh.Write("f.dat", c.file);
    s.Refresh();
    s.CheckAll();
    TPairList p;
    p.Add("alt", "neu");
    port.BackupOn = true;
    // An empty replaced marks a file that must be left alone. This one flag chooses every
    // expectation below.
    const bool text = !c.replaced.empty();

    ReplaceInFiles(s, p, port);
    EXPECT_EQ(fresh.Read("f.dat"), text ? c.replaced : c.file);
    // The info message is one entry that spans several lines. For a skipped file it reports 0 of 1
    // files and names f.dat.
    const std::string closing = port.LastLines(2);
    EXPECT_TRUE(closing.starts_with("ShowInfo Suchen && Ersetzen erfolgreich durchgeführt.\n")) << closing;
    EXPECT_TRUE(closing.ends_with(text ? " in 1 von 1 Datei\nSetBusy off\n"
                                       : "\n0 Ersetzungen in 0 von 1 Datei\n"
                                         "Nicht bearbeitet (keine Textdatei): f.dat\nSetBusy off\n"))
        << closing;
    if (text) {
      EXPECT_EQ(fresh.Read("QK_BACKUP/f.dat"), c.copy);
      // The restore writes the copy back and removes the QK_BACKUP folder itself.
      RestoreFromBackup(s, backupFiles, port);
      EXPECT_EQ(fresh.Read("f.dat"), c.copy);  // the copy byte for byte
      EXPECT_FALSE(fresh.Exists("QK_BACKUP"));
    } else {
      EXPECT_FALSE(fresh.Exists("QK_BACKUP/f.dat"));
    }

    // The file is written again because the replace and restore steps left the CR LF copy in
    // place. The splitter must see each case's input as given.
    fresh.Write("f.dat", c.file);
    port.DeleteOrigOn = true;
    // A size of "1" asks for one line per piece, written as 1_f.dat, 2_f.dat and so on.
    SplitFiles(s, "1", port);
    for (size_t n = 0; n < c.pieces.size(); ++n) {
      EXPECT_EQ(fresh.Read(std::to_string(n + 1) + "_f.dat"), c.pieces[n]) << "piece " << n + 1;
    }
    // No piece past the expected ones may exist, so a skipped file gets not even 1_f.dat.
    EXPECT_FALSE(fresh.Exists(std::to_string(c.pieces.size() + 1) + "_f.dat"));
    EXPECT_EQ(fresh.Exists("f.dat"), !text);  // a file that is not text is never deleted
    if (!text) {
      EXPECT_EQ(fresh.Read("f.dat"), c.file);
      EXPECT_EQ(port.LastLines(2),
                "ShowInfo Aufteilung der Dateien durchgeführt.\n0 Dateien in 0 Teile aufgeteilt\n"
                "Nicht bearbeitet (keine Textdatei): f.dat\nSetBusy off\n");
    }
  }
}

// QK_BACKUP is made by hand, not by a backup run. Restore copies each file in it as bytes, with no
// kind check: the zip with its NULs, the LF-only UTF-16 file and the 8-bit text with no final line
// end all come back unchanged, not rewritten with CR LF.
TEST_F(TextKindsTest, EveryFileInTheBackupFolderComesBackByteForByte) {
  const std::string zip = "PK\x03\x04\0\0\n\r\nx"s;
  const std::string utf16 = Utf16(u"eins\ntwo", false);  // a copy that the user put there
  dir.Write("a.txt", "x");
  ASSERT_EQ(::mkdir((dir / "QK_BACKUP").c_str(), 0700), 0);
  dir.Write("QK_BACKUP/archiv.zip", zip);
  dir.Write("QK_BACKUP/u.txt", utf16);
  dir.Write("QK_BACKUP/t.txt", "a\nb");
  RestoreFromBackup(selection, backupFiles, ui);
  EXPECT_EQ(dir.Read("archiv.zip"), zip);
  EXPECT_EQ(dir.Read("u.txt"), utf16);
  EXPECT_EQ(dir.Read("t.txt"), "a\nb");
  EXPECT_FALSE(dir.Exists("QK_BACKUP"));
}

// Twelve one-byte NUL files (ba.bin to bl.bin) and one text file are written. The message lists
// the first ten skipped names in order and folds the rest into "und 2 weitere". All 13 files are
// counted.
TEST_F(TextKindsTest, ClosingMessageNamesTenFilesAtMost) {
  // c runs from 'a' to 'l', which gives twelve names.
  for (char c = 'a'; c < 'a' + 12; ++c) dir.Write(std::string{'b', c, '.', 'b', 'i', 'n'}, "\0"s);
  dir.Write("text.txt", "alt\n");
  selection.Refresh();
  selection.CheckAll();
  pairs.Add("alt", "neu");
  ui.BackupOn = true;
  ReplaceInFiles(selection, pairs, ui);
  EXPECT_EQ(ui.LastLines(2),
            "ShowInfo Suchen && Ersetzen erfolgreich durchgeführt.\n1 Ersetzung in 1 von 13 Dateien\n"
            "Nicht bearbeitet (keine Textdatei): "
            "ba.bin, bb.bin, bc.bin, bd.bin, be.bin, bf.bin, bg.bin, bh.bin, bi.bin, bj.bin und 2 weitere\n"
            "SetBusy off\n");
  EXPECT_EQ(dir.Read("text.txt"), "neu\r\n");
  // Skipped files get no backup copy, so only the text file is there.
  EXPECT_EQ(dir.Names("QK_BACKUP"), (std::set<std::string>{"text.txt"}));
}

// ReadLines detects the mark, keeps the kind in the list and gives its lines as UTF-8. The mark
// and the line ends are dropped.
TEST(TextKinds, Utf16LinesAreReadDecoded) {
  TTempDir dir;
  dir.Write("u.txt", Utf16(u"Grüße\r\nzwei", true));
  const TLines lines = ReadLines(dir / "u.txt");
  EXPECT_EQ(lines.Kind(), TTextKind::kUtf16Be);
  EXPECT_EQ(lines, (TLines{"Grüße", "zwei"}));
}

}  // namespace
