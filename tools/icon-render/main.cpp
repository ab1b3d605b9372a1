// Renders an SVG drawing into square PNG files, one per size, for the icon
// theme: icon-render DRAWING.svg OUTDIR SIZE... writes OUTDIR/SIZExSIZE/tarn.png.
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: icon-render DRAWING.svg OUTDIR SIZE...\n");
        return 2;
    }
    // No window is ever shown; the offscreen platform needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QSvgRenderer drawing(QString::fromLocal8Bit(argv[1]));
    if (!drawing.isValid()) {
        std::fprintf(stderr, "icon-render: %s is not a drawing\n", argv[1]);
        return 1;
    }
    const QString name = QFileInfo(QString::fromLocal8Bit(argv[1])).completeBaseName();
    for (int i = 3; i < argc; ++i) {
        const int size = QByteArray(argv[i]).toInt();
        if (size < 1 || size > 1024)
            return 2;
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        drawing.render(&painter);
        painter.end();
        const QString dir = QStringLiteral("%1/%2x%2").arg(QString::fromLocal8Bit(argv[2])).arg(size);
        QDir().mkpath(dir);
        // No text chunks (no time stamp): the same drawing gives the same bytes.
        image.setText(QString(), QString());
        if (!image.convertToFormat(QImage::Format_ARGB32)
                 .save(dir + QLatin1Char('/') + name + ".png", "PNG")) {
            std::fprintf(stderr, "icon-render: cannot write %s\n", qPrintable(dir));
            return 1;
        }
    }
    return 0;
}
