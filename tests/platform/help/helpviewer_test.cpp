/*
 * Tests the compiled help reader THelpFile and the help window that ShowHelpTopic opens. The
 * reader tests cover opening the built file, reading pages, the contents list, topic names, and
 * refusing files that are absent, not help files or damaged. The window tests drive one top-level
 * window, found by its object name. They cover following links, using the contents tree, which
 * link schemes are passed to the desktop UI and how mail links are rebuilt, CapNesting on deeply
 * nested markup, and pixel checks on screenshots. Each window test closes any open help window
 * first and last, so history and current topic never carry from one test to the next.
 */
#include "help/helpviewer.h"

#include <gtest/gtest.h>

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QTest>
#include <QTreeWidget>
#include <random>
#include <set>

#include "system/systemui.h"

#include "../view/screenshot.h"
#include "../view/testapp.h"

namespace {

// The path comes from a build-time macro, so every test reads the help file the build itself
// produced.
QString BuiltHelpFile() { return QStringLiteral(PICTAVO_BUILT_HELP_FILE); }

// The window is looked up each time instead of kept, since ShowHelpTopic creates it; the result is
// null when no top-level widget has that object name.
THelpWindow* FindHelpWindow() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "HelpWindow") return qobject_cast<THelpWindow*>(w);
  return nullptr;
}

// Deleting the window makes the next ShowHelpTopic build a fresh one with empty history.
void CloseHelpWindow() {
  if (THelpWindow* w = FindHelpWindow()) delete w;
}

TEST(HelpFile, IsBuiltAndReadable) {
  THelpFile f;
  // The path goes into the failure message, so a missing build output shows where it was looked
  // for.
  ASSERT_TRUE(f.Open(BuiltHelpFile())) << BuiltHelpFile().toStdString();
  EXPECT_EQ(f.Title(), "Pictavo Help");
  EXPECT_EQ(f.DefaultTopic(), "/index.htm");
  for (const char* page : {"/index.htm", "/Selection.htm", "/File.htm", "/Edit.htm", "/Image.htm", "/Colors.htm",
                           "/Filter.htm", "/Effects.htm", "/View.htm", "/HelpMenu.htm"}) {
    SCOPED_TRACE(page);
    const QByteArray html = f.Read(page);
    // Each listed page must be HTML with a top heading; on failure its first 200 bytes are shown.
    EXPECT_TRUE(html.contains("<h1>")) << html.left(200).toStdString();
  }
  // An unknown name reads as empty bytes, not as an error.
  EXPECT_TRUE(f.Read("/Nothing.htm").isEmpty());
  // The contents list names every page once, the start page first.
  ASSERT_GE(f.Contents().size(), 10u);
  EXPECT_EQ(f.Contents().front().local, "/index.htm");
  std::set<QString> listed;
  for (const auto& e : f.Contents()) {
    EXPECT_TRUE(f.Contains(e.local)) << e.local.toStdString();
    EXPECT_FALSE(e.name.isEmpty());
    // insert's second member is false for a name already in the set, so a duplicate contents entry
    // fails here.
    EXPECT_TRUE(listed.insert(e.local).second) << e.local.toStdString();
  }
  EXPECT_TRUE(listed.count("/Selection.htm"));
}

// Every link, picture and style sheet of every page is found inside the file.
TEST(HelpFile, EveryReferenceBetweenPagesResolves) {
  THelpFile f;
  ASSERT_TRUE(f.Open(BuiltHelpFile()));
  // Captures each href or src value up to any '#' fragment; values containing ':' do not match, so
  // web and mail links are skipped and only references within the file are checked.
  static const QRegularExpression ref(R"re((?:href|src)\s*=\s*"([^"#:]+)(?:#[^"]*)?")re",
                                      QRegularExpression::CaseInsensitiveOption);
  int checked = 0;
  for (const auto& e : f.Contents()) {
    const QString html = QString::fromUtf8(f.Read(e.local));
    const QUrl base = THelpBrowser::TopicUrl(e.local);
    for (auto it = ref.globalMatch(html); it.hasNext();) {
      // The reference is resolved against the URL of the page that holds it, and the resulting
      // path is what Contains must know.
      const QString target = base.resolved(QUrl(it.next().captured(1))).path();
      EXPECT_TRUE(f.Contains(target)) << e.local.toStdString() << " -> " << target.toStdString();
      ++checked;
    }
  }
  // Guards against the pattern matching nothing, which would make the loop pass vacuously.
  EXPECT_GT(checked, 20);
}

// A leading "::", a file path before "::", a missing leading slash and backslashes all reduce to
// one slash-led form; empty input stays empty.
TEST(HelpFile, TopicsAreNormalised) {
  EXPECT_EQ(THelpFile::NormalizeTopic("::/Selection.htm"), "/Selection.htm");
  EXPECT_EQ(THelpFile::NormalizeTopic("C:/x/help.chm::/Selection.htm"), "/Selection.htm");
  EXPECT_EQ(THelpFile::NormalizeTopic("Selection.htm"), "/Selection.htm");
  EXPECT_EQ(THelpFile::NormalizeTopic("images\\a.png"), "/images/a.png");
  EXPECT_EQ(THelpFile::NormalizeTopic(""), "");
}

TEST(HelpFile, RefusesWhatIsNoHelpFile) {
  QTemporaryDir dir;
  THelpFile f;
  EXPECT_FALSE(f.Open(dir.filePath("missing.chm")));
  // A directory is refused like a missing file.
  EXPECT_FALSE(f.Open(dir.path()));
  QFile junk(dir.filePath("junk.chm"));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("this is not a compiled help file");
  junk.close();
  EXPECT_FALSE(f.Open(junk.fileName()));
  // After a failed Open, Read yields nothing instead of data from an earlier file.
  EXPECT_TRUE(f.Read("/index.htm").isEmpty());
}

TEST(HelpWindow, MissingFileOpensNothing) {
  TestApp();
  CloseHelpWindow();
  QTemporaryDir dir;
  EXPECT_FALSE(ShowHelpTopic(nullptr, dir.filePath("help.chm")));
  EXPECT_FALSE(ShowHelpTopic(nullptr, dir.filePath("help.chm"), "::/Selection.htm"));
  // Processing events lets any deferred show happen before checking that no visible window exists.
  QApplication::processEvents();
  THelpWindow* w = FindHelpWindow();
  EXPECT_TRUE(w == nullptr || !w->isVisible());
}

TEST(HelpWindow, OpensAtTheStartPage) {
  TestApp();
  CloseHelpWindow();
  ASSERT_TRUE(ShowHelpTopic(nullptr, BuiltHelpFile()));
  THelpWindow* w = FindHelpWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->windowTitle(), "Pictavo Help");
  // With no topic given, the window opens the file's default topic.
  EXPECT_EQ(w->CurrentTopic(), "/index.htm");
  auto* browser = w->findChild<QTextBrowser*>("HelpBrowser");
  ASSERT_NE(browser, nullptr);
  EXPECT_TRUE(browser->toPlainText().contains("Getting started"));
  auto* contents = w->findChild<QTreeWidget*>("HelpContents");
  ASSERT_NE(contents, nullptr);
  EXPECT_GE(contents->topLevelItemCount(), 10);
  ASSERT_NE(contents->currentItem(), nullptr);
  // The contents tree selects the entry of the page shown; the start page's entry bears the file's
  // title.
  EXPECT_EQ(contents->currentItem()->text(0), "Pictavo Help");

  // A relative link goes to the page inside the file; back returns.
  browser->setSource(browser->source().resolved(QUrl("View.htm")));
  EXPECT_EQ(w->CurrentTopic(), "/View.htm");
  EXPECT_TRUE(browser->toPlainText().contains("Fit To Screen"));
  EXPECT_EQ(contents->currentItem()->text(0), "The View menu");
  browser->backward();
  EXPECT_EQ(w->CurrentTopic(), "/index.htm");

  // A click on a link of the page follows it inside the file.
  QTextCursor found = browser->document()->find("Selecting a region");
  ASSERT_FALSE(found.isNull());
  QTextCursor at(browser->document());
  // Two characters into the link text puts the click inside the anchor, not on its edge.
  at.setPosition(found.selectionStart() + 2);
  // cursorRect is in viewport coordinates, which is what the click into the viewport needs.
  QTest::mouseClick(browser->viewport(), Qt::LeftButton, {}, browser->cursorRect(at).center());
  EXPECT_EQ(w->CurrentTopic(), "/Selection.htm");
  browser->backward();

  // A click on the contents list shows that page.
  QTreeWidgetItem* edit = contents->findItems("The Edit menu", Qt::MatchExactly | Qt::MatchRecursive).value(0);
  ASSERT_NE(edit, nullptr);
  // A click on the item's rectangle must switch the browser to that page.
  QTest::mouseClick(contents->viewport(), Qt::LeftButton, {}, contents->visualItemRect(edit).center());
  EXPECT_EQ(w->CurrentTopic(), "/Edit.htm");
  CloseHelpWindow();
}

TEST(HelpWindow, OpensAtTheSelectionTopicWithItsPicture) {
  TestApp();
  CloseHelpWindow();
  ASSERT_TRUE(ShowHelpTopic(nullptr, BuiltHelpFile(), "::/Selection.htm"));
  THelpWindow* w = FindHelpWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->CurrentTopic(), "/Selection.htm");
  auto* browser = w->findChild<THelpBrowser*>("HelpBrowser");
  ASSERT_NE(browser, nullptr);
  EXPECT_TRUE(browser->toPlainText().contains("Drawing a selection"));
  // The relative URL is resolved against the current topic, so the picture and style sheet come
  // out of the help file.
  const QVariant img = browser->loadResource(QTextDocument::ImageResource, QUrl("images/selection.png"));
  ASSERT_TRUE(img.canConvert<QImage>());
  EXPECT_EQ(img.value<QImage>().size(), QSize(240, 150));
  const QVariant css = browser->loadResource(QTextDocument::StyleSheetResource, QUrl("help.css"));
  EXPECT_TRUE(css.toString().contains("font-family"));

  // The same window is used again; the joined form of file and topic works too.
  ASSERT_TRUE(ShowHelpTopic(nullptr, BuiltHelpFile() + "::/Edit.htm"));
  // The same pointer shows the open window is reused, not replaced.
  EXPECT_EQ(FindHelpWindow(), w);
  EXPECT_EQ(w->CurrentTopic(), "/Edit.htm");
  // An unknown topic falls back to the start page.
  ASSERT_TRUE(ShowHelpTopic(nullptr, BuiltHelpFile(), "::/NoSuchPage.htm"));
  EXPECT_EQ(w->CurrentTopic(), "/index.htm");
  CloseHelpWindow();
}

TEST(HelpWindow, AMissingFileIsReportedNeverSilently) {
  TestApp();
  CloseHelpWindow();
  QTemporaryDir dir;
  TScriptedSystemUi script;  // answers the report's box
  TDesktopSystemUi desktop;
  // A missing file must give false and exactly one error message, with the text HelpFileErrorText
  // makes for that path.
  EXPECT_FALSE(desktop.ShowHelp(nullptr, dir.filePath("help.chm"), QString()));
  ASSERT_EQ(script.messages.size(), 1u);
  EXPECT_EQ(script.messages[0].text, HelpFileErrorText(dir.filePath("help.chm")));
  EXPECT_TRUE(script.messages[0].text.contains("help.chm"));
  EXPECT_EQ(script.messages[0].kind, mkError);
  EXPECT_TRUE(desktop.ShowHelp(nullptr, BuiltHelpFile(), QString()));
  // A successful open adds no message.
  EXPECT_EQ(script.messages.size(), 1u);
  CloseHelpWindow();
}

// Links of a page: only web and mail addresses go to the desktop, mail addresses rebuilt.
TEST(HelpWindow, OnlyWebAndMailLinksLeaveTheWindow) {
  TestApp();
  CloseHelpWindow();
  TScriptedSystemUi script;
  ASSERT_TRUE(ShowHelpTopic(nullptr, BuiltHelpFile()));
  THelpWindow* w = FindHelpWindow();
  ASSERT_NE(w, nullptr);
  for (const char* link : {"file:///etc/passwd", "smb://server/share", "javascript:alert(1)", "ftp://x.example/",
                           "https://www.pictavo.example/", "http://x.example/a", "mailto:help@pictavo.example"})
    emit w->Browser()->anchorClicked(QUrl(QString::fromLatin1(link)));
  EXPECT_EQ(script.openedUrls, (std::vector<QString>{"https://www.pictavo.example/", "http://x.example/a",
                                                     "mailto:help@pictavo.example"}));
  // When opening fails, one message reports it and the window stays on its page.
  script.openUrlSucceeds = false;
  emit w->Browser()->anchorClicked(QUrl("https://www.pictavo.example/"));
  ASSERT_EQ(script.messages.size(), 1u);
  EXPECT_TRUE(script.messages[0].text.startsWith("Unable to open your web browser"));
  EXPECT_EQ(w->CurrentTopic(), "/index.htm");

  // A mail link goes with its plain addresses, subject and body only: no attachment of the
  // user's files, no further headers, nothing hidden in the address.
  script.openUrlSucceeds = true;
  // Each case gives a link and the exact URL handed on, or null when nothing may be opened. Attach
  // parameters and cc, bcc, to and in-reply-to are removed. Of repeated subject or body only the
  // first stays, with subject put before body. An encoded line break in a subject becomes a space
  // and the rest is re-encoded. The scheme is lowercased. Links with an encoded '?' or quotes in
  // the address, or with no address, are not followed.
  struct Case {
    const char* link;
    const char* handedOver;  // nothing: the link is not followed
  } cases[] = {
      {"mailto:help@pictavo.example", "mailto:help@pictavo.example"},
      {"mailto:help@pictavo.example?subject=Hi%20there&body=Line%0D%0Atwo",
       "mailto:help@pictavo.example?subject=Hi%20there&body=Line%0D%0Atwo"},
      {"mailto:help@pictavo.example?attach=/home/u/.ssh/id_rsa", "mailto:help@pictavo.example"},
      {"mailto:help@pictavo.example?subject=x&attachment=file:///home/u/.ssh/id_rsa&body=y",
       "mailto:help@pictavo.example?subject=x&body=y"},
      {"mailto:help@pictavo.example?ATTACH=/etc/shadow&Subject=Case", "mailto:help@pictavo.example?subject=Case"},
      {"mailto:help@pictavo.example?cc=a@x.example&bcc=b@x.example&to=c@x.example&in-reply-to=x",
       "mailto:help@pictavo.example"},
      {"mailto:help@pictavo.example?subject=a%26attach%3D%2Fetc%2Fpasswd",
       "mailto:help@pictavo.example?subject=a%26attach%3D%2Fetc%2Fpasswd"},
      {"mailto:help@pictavo.example?subject=one%0D%0Abcc:%20b@x.example",
       "mailto:help@pictavo.example?subject=one%20bcc%3A%20b%40x.example"},
      {"mailto:help@pictavo.example?body=first&body=second&subject=s&subject=t",
       "mailto:help@pictavo.example?subject=s&body=first"},
      {"MAILTO:help@pictavo.example,sales@pictavo.example", "mailto:help@pictavo.example,sales@pictavo.example"},
      {"mailto:help@pictavo.example%3Fattach=/etc/passwd", nullptr},
      {"mailto:%22x%22@pictavo.example", nullptr},
      {"mailto:?body=x", nullptr},
      {"mailto:", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    // Cleared per case so each expectation sees only that link's hand-over.
    script.openedUrls.clear();
    emit w->Browser()->anchorClicked(QUrl(QString::fromLatin1(c.link)));
    if (c.handedOver) {
      EXPECT_EQ(script.openedUrls, std::vector<QString>{QString::fromLatin1(c.handedOver)});
    } else {
      EXPECT_TRUE(script.openedUrls.empty());
    }
  }
  // Still the single message from the failed open; no mail case added one.
  EXPECT_EQ(script.messages.size(), 1u);
  EXPECT_EQ(w->CurrentTopic(), "/index.htm");
  CloseHelpWindow();
}

TEST(HelpWindow, DeepNestingIsCutWhenThePageIsLaidOut) {
  QString page = "<html><body>";
  // 20000 levels of list nesting, each closed at the end.
  for (int i = 0; i < 20000; ++i) page += "<ul><li>item";
  page += "deepest";
  for (int i = 0; i < 20000; ++i) page += "</li></ul>";
  page += "<p>after</p></body></html>";
  const QString capped = CapNesting(page);
  int depth = 0, deepest = 0;
  static const QRegularExpression tag(R"(<(/?)(ul|li)>)");
  for (auto it = tag.globalMatch(capped); it.hasNext();) {
    const auto m = it.next();
    // The first group is non-empty only for closing tags, so depth counts open ul and li tags.
    depth += m.capturedLength(1) ? -1 : 1;
    deepest = std::max(deepest, depth);
  }
  // The cap removes tags, not text: every "item", the innermost text and the paragraph after must
  // survive, with depth at most 48 and balanced.
  EXPECT_EQ(depth, 0);  // every tag kept is closed
  EXPECT_LE(deepest, 48);
  EXPECT_TRUE(capped.contains("deepest"));
  EXPECT_TRUE(capped.contains("<p>after</p>"));
  EXPECT_EQ(capped.count("item"), 20000);
  const QString shallow = "<ul><li>a</li></ul><table><tr><td>b</td></tr></table>";
  // Markup below the cap comes back unchanged.
  EXPECT_EQ(CapNesting(shallow), shallow);
  QTextDocument doc;
  // setHtml lays out synchronously; finding the text afterwards shows Qt coped with the capped
  // markup.
  doc.setHtml(capped);  // lays out at once
  EXPECT_TRUE(doc.toPlainText().contains("after"));
}

// The help reader is given damaged copies of the built file: headers that lie about sizes
// and places, and bytes flipped anywhere. None may crash it or make it read or allocate
// wildly; those it opens serve their pages or nothing.
TEST(HelpFile, FuzzedFilesAreRefusedOrReadSafely) {
  QFile built(BuiltHelpFile());
  ASSERT_TRUE(built.open(QIODevice::ReadOnly));
  const QByteArray good = built.readAll();
  QTemporaryDir dir;
  const QString path = dir.filePath("fuzz.chm");
  // Writes v least significant byte first; 0x87654321 becomes the bytes 21, 43, 65, 87.
  auto put32 = [](QByteArray& b, int at, quint32 v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>(v >> (8 * i));
  };
  auto write = [&](const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  };
  const int itsp = 0x78;
  struct Lie {
    int at;
    quint32 value;
  };
  // Block length huge, zero and tiny; index blocks past the end; directory beyond the file.
  const Lie lies[] = {{itsp + 0x10, 0x87654321}, {itsp + 0x10, 0},   {itsp + 0x10, 4}, {itsp + 0x20, 77},
                      {itsp + 0x1c, 99},         {itsp + 0x2c, 0},   {itsp + 0x2c, 0x7fffffff},
                      {0x48, 0xfffff000},        {0x50, 0x7ffffff0}, {0x08, 0x1000}};
  for (const Lie& l : lies) {
    QByteArray bad = good;
    put32(bad, l.at, l.value);
    write(bad);
    THelpFile f;
    // Every header lie must be refused; the offset and value are printed in hex on failure.
    EXPECT_FALSE(f.Open(path)) << std::hex << l.at << " " << l.value;
  }
  // A fixed seed makes the damaged copies the same on every run.
  std::mt19937 rng(42);
  int opened = 0;
  for (int round = 0; round < 200; ++round) {
    QByteArray bad = good;
    // One to eight bytes get random values; rounds 0, 5, 10 and so on are also cut to a random
    // length shorter than the file.
    const int flips = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < flips; ++i) bad[static_cast<qsizetype>(rng() % bad.size())] = static_cast<char>(rng());
    if (round % 5 == 0) bad.truncate(static_cast<qsizetype>(rng() % bad.size()));
    write(bad);
    THelpFile f;
    if (!f.Open(path)) continue;
    ++opened;
    // A damaged file that opens may serve garbage, but no read may exceed 64 times the file's
    // size.
    for (const char* page : {"/index.htm", "/Selection.htm", "/images/selection.png", "/#SYSTEM"})
      EXPECT_LE(f.Read(page).size(), good.size() * 64);
    (void)f.DefaultTopic();
  }
  // At least one damaged copy must open, so the bounded-read checks above actually ran.
  EXPECT_GT(opened, 0);  // flips in the pages themselves still open
}

// Where `part` stands in the picture `shot` (both at 100 %), searched for inside area; a null
// point when it is not there whole.
QPoint FindPicture(const QImage& shot, const QImage& part, const QRect& area) {
  // Puts the part into a fixed 32-bit format before its pixels are compared with the shot.
  const QImage p = part.convertToFormat(QImage::Format_RGB32);
  // QRect's bottom and right are inclusive, hence the +1; a part taller than the area, say 150
  // against 100, skips the loop and gives the null point.
  for (int y = area.top(); y + p.height() <= area.bottom() + 1; ++y)
    for (int x = area.left(); x + p.width() <= area.right() + 1; ++x) {
      // Top-left and centre pixels are checked first, so a region is copied for full comparison
      // only where both match.
      if (shot.pixel(x, y) != p.pixel(0, 0) || shot.pixel(x + p.width() / 2, y + p.height() / 2) !=
                                                    p.pixel(p.width() / 2, p.height() / 2))
        continue;
      if (shot.copy(x, y, p.width(), p.height()) == p) return QPoint(x, y);
    }
  return QPoint();
}

// The help window as the user sees it, on the selection topic and on the start page: the
// contents list marks the page shown, the page shows its heading, text and picture whole.
TEST(HelpWindow, Screenshot) {
  TestApp();
  CloseHelpWindow();
  ASSERT_TRUE(ShowHelpTopic(nullptr, BuiltHelpFile(), "::/Selection.htm"));
  THelpWindow* w = FindHelpWindow();
  ASSERT_NE(w, nullptr);
  // Waiting lets layout and painting finish before the window is captured.
  QTest::qWait(100);
  auto* contents = w->findChild<QTreeWidget*>("HelpContents");
  auto* browser = w->findChild<THelpBrowser*>("HelpBrowser");
  ASSERT_TRUE(contents && browser);
  // The browser viewport in window coordinates, since the screenshot is of the whole window.
  const QRect page(browser->viewport()->mapTo(w, QPoint(0, 0)), browser->viewport()->size());
  // Strong blue with little red: the colour shared by page headings and the contents mark.
  const auto isHeading = [](QRgb c) { return qBlue(c) > 100 && qBlue(c) - qRed(c) > 60 && qRed(c) < 90; };
  // The row of the page shown, in the window, and how much of it is the mark's blue (no other
  // row of the list has any).
  const auto marked = [&](const QImage& shot) {
    // The current row in window coordinates; every heading-coloured pixel of the list must lie in
    // it.
    const QRect row(contents->viewport()->mapTo(w, contents->visualItemRect(contents->currentItem()).topLeft()),
                    contents->visualItemRect(contents->currentItem()).size());
    const QRect list(contents->viewport()->mapTo(w, QPoint(0, 0)), contents->viewport()->size());
    EXPECT_EQ(CountPixels(shot, list, isHeading), CountPixels(shot, row, isHeading)) << "one row marked";
    return std::pair{row, CountPixels(shot, row, isHeading)};
  };
  // Dark pixels, taken as body text.
  const auto isInk = [](QRgb c) { return qRed(c) < 80 && qGreen(c) < 80 && qBlue(c) < 80; };

  const QImage selection = Screenshot(w, "help-selection");
  EXPECT_EQ(selection.size(), QSize(800, 600));
  ASSERT_EQ(contents->currentItem()->text(0), "Selecting a region");
  const auto [selectionRow, selectionMarked] = marked(selection);
  // At least half the row's pixels must be in the mark's colour.
  EXPECT_GE(selectionMarked, selectionRow.width() * selectionRow.height() / 2) << "the current page is marked";
  // The picture of the topic, whole and at its own size, below the heading and above the text.
  const QImage picture =
      browser->loadResource(QTextDocument::ImageResource, QUrl("images/selection.png")).value<QImage>();
  ASSERT_EQ(picture.size(), QSize(240, 150));
  // The picture must appear whole, at its own 240 by 150 size, inside the page area.
  const QPoint shown = FindPicture(selection, picture, page);
  ASSERT_FALSE(shown.isNull()) << "the topic's picture is not shown whole";
  EXPECT_GT(CountPixels(selection, QRect(page.left(), page.top(), page.width(), shown.y() - page.top()), isHeading), 300)
      << "the heading in its colour above the picture";
  // The band starts 150 pixels below the picture's top, past its height, and must hold more than
  // 2000 dark pixels of text.
  EXPECT_GT(CountPixels(selection, QRect(page.left(), shown.y() + 150, page.width(), page.bottom() - shown.y() - 150), isInk),
            2000)
      << "the text below the picture";

  // The same window moves to the default topic.
  ASSERT_TRUE(ShowHelpTopic(nullptr, BuiltHelpFile()));
  QTest::qWait(100);
  const QImage start = Screenshot(w, "help-start");
  EXPECT_EQ(start.size(), QSize(800, 600));
  ASSERT_EQ(contents->currentItem()->text(0), "Pictavo Help");
  const auto [startRow, startMarked] = marked(start);
  EXPECT_GE(startMarked, startRow.width() * startRow.height() / 2);
  // The mark must have left the row it had on the selection page.
  EXPECT_NE(startRow.top(), selectionRow.top()) << "the mark moved with the page";
  EXPECT_TRUE(FindPicture(start, picture, page).isNull()) << "the start page has no picture";
  // Its links in the link colour: the menus' list and the selection topic.
  const QRgb link = browser->palette().color(QPalette::Link).rgb();
  EXPECT_GT(CountPixels(start, page, [&](QRgb c) { return c == link; }), 200);
  EXPECT_GT(CountPixels(start, page, isHeading), 300);
  CloseHelpWindow();
}

}  // namespace
