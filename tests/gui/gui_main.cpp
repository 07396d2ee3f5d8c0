// The window tests run offscreen in one QApplication.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "ConsoleGui.h"

namespace {
// The offscreen platform reports what it cannot do (raise, size hints); not a fault.
void Messages(QtMsgType type, const QMessageLogContext&, const QString& msg) {
    if (msg.startsWith("This plugin does not support")) return;
    if (msg.startsWith("QStandardPaths:")) return;
    std::fprintf(stderr, "%s\n", qPrintable(msg));
    if (type == QtFatalMsg) std::abort();
}
}  // namespace

int main(int argc, char** argv) {
    qInstallMessageHandler(Messages);
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    halvern::gui::ConfigureApplication();  // as the program sets it up
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
