// The program entry: the application, its one window and the event loop.
// "--view REPORT" opens the crossdating view on a report instead of the window.
#include "Application.h"
#include "F_QuendalRemote.h"
#include "ViewerWindow.h"
#include "WindowLogic.h"

#include <QByteArray>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

int main(int argc, char** argv) {
    // Qt aborts when its platform plugin cannot connect: say why first.
    const auto reason = MissingDisplayReason(
        [](const char* name) -> std::optional<std::string> {
            const char* value = std::getenv(name);
            if (value == nullptr)
                return std::nullopt;
            return std::string(value);
        },
        [](const std::string& path) {
            std::error_code error;
            return std::filesystem::exists(path, error);
        });
    if (reason) {
        std::fprintf(stderr,
                     "QuendalRemote: %s; start it on a desktop, or under a virtual X server "
                     "with: xvfb-run -a %s\n",
                     reason->c_str(), argc > 0 ? argv[0] : "QuendalRemote");
        return 2;
    }
    // Positions, sizes and fonts are pixels at 96 dpi: no scaling by the screen.
    if (!qEnvironmentVariableIsSet("QT_ENABLE_HIGHDPI_SCALING"))
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");

    TApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (const qsizetype view = arguments.indexOf(QStringLiteral("--view")); view > 0) {
        if (view + 1 >= arguments.size()) {
            std::fprintf(stderr, "QuendalRemote: --view needs the report file to show\n");
            return 2;
        }
        for (qsizetype i = view + 1; i < arguments.size(); ++i)
            viewer::ViewerWindow::openReport(arguments.at(i));
        return app.exec();
    }
    TF_Quendal window;
    window.show();
    return app.exec();
}
