// The one editor for the string lists of the ban engine: blocked mount point
// names, blocked e-mails, blocked and exempt agents and exempt addresses.
// Its caller sets it up for one list, runs it and, on Save, takes the edited
// list back; the editor itself never touches the IP lists. Each mode checks
// its values its own way: addresses through the IP entry dialog (as an
// exemption), agents must start with the NTRIP word and stay unique, e-mails
// must be valid (or a whole domain, stored as "*@domain"), plain names are
// kept as typed, duplicates included. Predefined entries can be neither
// edited nor removed, and Reset returns to them.
#pragma once

#include <QDialog>
#include <QStringList>

class IPlist;
class QCheckBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

class ipBanGenericListDialog : public QDialog
{
    Q_OBJECT
public:
    // The list gives the exempt-address mode its checks; it may be null.
    ipBanGenericListDialog(QWidget *parent, IPlist *list);

    void setUp(const QString &title, const QString &first, const QString &second, const QString &caption,
               const QString &status, const QString &editorTitle, const QString &editorPrompt,
               const QString &extraText, bool plain, bool email, bool ipValues, bool agents);
    void setUseChecked(bool on);
    void hideUseBox(bool hide);
    bool isUseChecked() const;
    void setList(const QStringList &list);
    void setBasicList(const QStringList &list);
    QStringList list() const { return m_working; }
    QString statusText() const;
    QListWidget *listWidget() const { return m_view; }

    void refreshList(const QString &select);
    // Adds (row < 0) or edits the entry of the row through its value editor.
    void editItem(int row);

private slots:
    void on_btAdd_clicked();
    void on_btEdit_clicked();
    void on_btRemove_clicked();
    void on_btReset_clicked();
    void on_listWidget_itemDoubleClicked(QListWidgetItem *item);

private:
    void updateSelection();
    void setStatus(const QString &text);
    QString editAddress(int row, QString status);
    QString editText(int row, QString status);

    IPlist *m_list;
    QStringList m_working;
    QStringList m_basic;
    QString m_editorTitle = QStringLiteral("Edit Banned MountPt");
    QString m_editorPrompt = QStringLiteral("Edit the string to match on (case sensitive). <br><br>Check 'Sub String' "
                                            "to allow matching on any part of name.<br>Or use a '*' in the string as "
                                            "a wildcard.");
    QString m_extraText;
    bool m_plain = true;
    bool m_email = false;
    bool m_ipValues = false;
    bool m_agents = false;

    QCheckBox *m_use = nullptr;
    QLabel *m_one = nullptr;
    QLabel *m_two = nullptr;
    QLabel *m_caption = nullptr;
    QListWidget *m_view = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_edit = nullptr;
    QPushButton *m_remove = nullptr;
};
