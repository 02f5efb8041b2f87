// Renders the Markdown user's guide to PDF with Qt's own Markdown reader and PDF
// writer, at build time. Usage: render_help GUIDE.md OUT.pdf
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include <cstdio>

int main(int argc, char** argv) {
    // Must be set before the QGuiApplication is built, so that the renderer runs without a
    // display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Checked after the application is built, since QGuiApplication takes argc by reference and
    // may remove Qt's own options from it.
    if (argc != 3) {
        std::fprintf(stderr, "usage: render_help GUIDE.md OUT.pdf\n");
        return 2;
    }
    QFile source(QString::fromLocal8Bit(argv[1]));
    if (!source.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "render_help: cannot read %s: %s\n", argv[1],
                     qPrintable(source.errorString()));
        return 1;
    }
    QTextDocument guide;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(10);
    guide.setDefaultFont(font);
    guide.setMarkdown(QString::fromUtf8(source.readAll()));
    // Tables with room around the text and single rules.
    for (QTextFrame* frame : guide.rootFrame()->childFrames()) {
        if (auto* table = qobject_cast<QTextTable*>(frame)) {
            QTextTableFormat format = table->format();
            format.setCellPadding(4);
            format.setCellSpacing(0);
            // With zero spacing, collapsed borders make neighbouring cells share one grey line
            // instead of drawing two.
            format.setBorderCollapse(true);
            format.setBorderBrush(QColor(150, 150, 150));
            table->setFormat(format);
        }
    }

    const QString out = QString::fromLocal8Bit(argv[2]);
    QPdfWriter writer(out);
    writer.setTitle(QStringLiteral("Ombrix v1.01 User's Guide"));
    writer.setCreator(QStringLiteral("KIRVO"));
    // Margins are in millimetres: 18 left and right, 16 top and bottom.
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(18, 16, 18, 16), QPageLayout::Millimeter));
    writer.setResolution(300);
    guide.print(&writer);
    // The writer reports no error itself, so the file's presence is the only test.
    if (!QFile::exists(out)) {
        std::fprintf(stderr, "render_help: %s was not written\n", argv[2]);
        return 1;
    }
    return 0;
}
