// "About VESK": the running revision and its build date, the support site
// (when one is set), the licence file that ships with the program, the
// program's and the maker's marks, and the credits.
#pragma once

#include <QDialog>
#include <QUrl>

class LogoLabel;
class QLabel;
class QTextEdit;
class TheServer;

class AboutDialog : public QDialog
{
    Q_OBJECT
public:
    AboutDialog(QWidget *parent, TheServer *server);

    static QString creditsHtml();
    // The licence file: beside the program, else in its share folder; when
    // neither exists, where it belongs beside the program.
    static QUrl licenceUrl();

    LogoLabel *programLogo() const { return m_programLogo; }
    LogoLabel *makerLogo() const { return m_makerLogo; }
    QLabel *revisionLabel() const { return m_revision; }
    QLabel *supportLabel() const { return m_support; }
    QLabel *licenceLabel() const { return m_licence; }
    QTextEdit *creditsField() const { return m_credits; }

private:
    LogoLabel *m_programLogo = nullptr;
    LogoLabel *m_makerLogo = nullptr;
    QLabel *m_revision = nullptr;
    QLabel *m_support = nullptr;
    QLabel *m_licence = nullptr;
    QTextEdit *m_credits = nullptr;
};
