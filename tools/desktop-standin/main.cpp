// StandInDesktop --cache DIR [--port N]: plays the desktop application on
// 127.0.0.1 for the export session (creating a cache in a fresh DIR) until
// it is stopped. Prints one line per catalog notice it acknowledged:
// "notice <n>: <items> items, <bytes> bytes, project <id>, last <0|1>",
// after linking the model streams the notice announced into the project.

#include "StandInDesktop.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A stand-in for the desktop application on the message channel."));
    parser.addHelpOption();
    const QCommandLineOption cacheOption(QStringLiteral("cache"), QStringLiteral("Cache folder (created when fresh)."),
                                         QStringLiteral("dir"));
    const QCommandLineOption portOption(QStringLiteral("port"), QStringLiteral("Port (0: a free one)."),
                                        QStringLiteral("n"), QString::number(StandInDesktop::kDefaultPort));
    parser.addOption(cacheOption);
    parser.addOption(portOption);
    parser.process(app);
    if (!parser.isSet(cacheOption)) {
        std::fprintf(stderr, "--cache DIR is required\n");
        return 2;
    }
    bool ok = false;
    const int port = parser.value(portOption).toInt(&ok);
    if (!ok || port < 0 || port > 65535) {
        std::fprintf(stderr, "--port takes a number from 0 to 65535\n");
        return 2;
    }

    StandInDesktop desktop(parser.value(cacheOption));
    if (!desktop.Error().isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(desktop.Error()));
        return 1;
    }
    const int listening = desktop.Listen(port);
    if (listening < 0) {
        std::fprintf(stderr, "cannot listen on port %d\n", port);
        return 1;
    }
    std::printf("listening on port %d\n", listening);
    std::printf("cache %s, user %s, project %s\n", qPrintable(desktop.CacheFolder()),
                qPrintable(desktop.GetUser().userId.toString()), qPrintable(desktop.GetProjectId().toString()));
    std::fflush(stdout);

    int printed = 0;
    QTimer notices;
    QObject::connect(&notices, &QTimer::timeout, [&] {
        const QList<StandInDesktop::Notice> all = desktop.Notices();
        for (; printed < all.size(); ++printed) {
            // The announced streams join the project before the notice is
            // reported, so whoever reads the report finds them linked.
            const QString refused = desktop.LinkAnnouncedStreams(all[printed]);
            if (!refused.isEmpty())
                std::printf("cannot link the announced model streams: %s\n", qPrintable(refused));
            long long bytes = 0;
            for (const q4pb::PersistenceManagerItem& item : all[printed].items)
                bytes += item.byte_size();
            std::printf("notice %d: %d items, %lld bytes, project %s, last %d\n", printed + 1,
                        int(all[printed].items.size()), bytes, qPrintable(all[printed].projectId.toString()),
                        all[printed].isLast ? 1 : 0);
        }
        std::fflush(stdout);
    });
    notices.start(20);
    return app.exec();
}
