// Every test includes Qt Test; with the window's headers that is most of
// what a test file parses.
#include "gui.h"
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
