/*
 * Tests classifyPaste, which sorts clipboard contents into files, image, text or nothing, and the
 * helpers that pull local file paths and web addresses out of pasted data. Each table fills a
 * fresh QMimeData the way a desktop program would and checks the kind or list that comes back.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QMimeData>
#include <QUrl>

#include "qstring_printer.h"
#include "util/paste_classifier.h"

namespace {

// What a paste holds decides what the composer does; the order is files, picture, text.
TEST(PasteClassifierTest, ClipboardsAsProgramsFillThem) {
    struct Row {
        const char* name;
        std::function<void(QMimeData&)> fill;
        PasteKind kind;
    };
    // A small filled image stands for any picture a program puts on the clipboard.
    QImage picture(4, 3, QImage::Format_RGB32);
    picture.fill(Qt::red);
    // The rows show the precedence: image data beats text and HTML, and local file URLs beat their
    // text listing. Empty data, including an empty text, is nothing.
    const std::vector<Row> rows = {
        {"text", [](QMimeData& d) { d.setText(QStringLiteral("hello")); }, PasteKind::Text},
        {"png", [&](QMimeData& d) { d.setImageData(picture); }, PasteKind::Image},
        {"office text and picture",
         [&](QMimeData& d) {
             d.setText(QStringLiteral("cell A1"));
             d.setHtml(QStringLiteral("<table><tr><td>cell A1</td></tr></table>"));
             d.setImageData(picture);
         },
         PasteKind::Image},
        {"file manager copy of two files",
         [](QMimeData& d) {
             d.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a.txt")),
                        QUrl::fromLocalFile(QStringLiteral("/tmp/b.png"))});
             d.setText(QStringLiteral("/tmp/a.txt\n/tmp/b.png"));
         },
         PasteKind::Files},
        {"remote address",
         [](QMimeData& d) {
             // A web URL does not count as a file, so this row is classified by its text instead.
             d.setUrls({QUrl(QStringLiteral("https://example.org/x.png"))});
             d.setText(QStringLiteral("https://example.org/x.png"));
         },
         PasteKind::Text},
        {"empty", [](QMimeData&) {}, PasteKind::Nothing},
        {"empty text", [](QMimeData& d) { d.setText(QString()); }, PasteKind::Nothing},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        QMimeData data;
        row.fill(data);
        EXPECT_EQ(classifyPaste(&data), row.kind);
    }
    // A null pointer is treated as nothing to paste.
    EXPECT_EQ(classifyPaste(nullptr), PasteKind::Nothing);
}

TEST(PasteClassifierTest, OnlyLocalFileUrlsAreFiles) {
    QMimeData data;
    data.setUrls({QUrl(QStringLiteral("https://example.org/a")),
                  QUrl::fromLocalFile(QStringLiteral("/tmp/b c")),
                  QUrl::fromLocalFile(QStringLiteral("/tmp/d"))});
    // The web URL is dropped, and the other two come back in order as local paths with the space
    // intact.
    EXPECT_EQ(localFilePaths(&data), (QStringList{QStringLiteral("/tmp/b c"), QStringLiteral("/tmp/d")}));
}

TEST(PasteClassifierTest, FirstUrl) {
    // Only http and https count, matched regardless of case. Enclosing angle or square brackets
    // are not part of the address, while a trailing period stays in it.
    const std::vector<std::pair<QString, QString>> rows = {
        {"see https://a.example/x and http://b.example", "https://a.example/x"},
        {"go to https://a.example/page.", "https://a.example/page."},
        {"HTTPS://LOUD.EXAMPLE/Path", "HTTPS://LOUD.EXAMPLE/Path"},
        {"<https://a.example/q>", "https://a.example/q"},
        {"[http://a.example]", "http://a.example"},
        {"www.example.org without a scheme", ""},
        {"ftp://files.example", ""},
        {"", ""},
    };
    for (const auto& [text, url] : rows) {
        EXPECT_EQ(extractFirstUrl(text), url) << text.toStdString();
    }
}

TEST(ExtractUrls, EveryAddressInOrderAndNoneWithoutAScheme) {
    // extractUrls keeps a trailing comma but stops before '>', returns addresses in text order and
    // skips one with no scheme.
    EXPECT_EQ(extractUrls("a http://one.test/x, then HTTPS://two.test/y> and www.three.test"),
              (QStringList{"http://one.test/x,", "HTTPS://two.test/y"}));
    EXPECT_TRUE(extractUrls("no address at all").isEmpty());
}

}  // namespace
