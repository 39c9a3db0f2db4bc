// The set-up of one of the three observation family translations of a
// stream: REMOVELEGL2 (MT1004/1012 re-issued as MT1002/1010), LEGACYtoMSM
// (legacy GPS and GLONASS observations re-issued as MSM of a chosen type) and
// MSMtoLEGACY (the reverse, to a chosen legacy type). It edits the
// translation's setting string in a copy of the stream's translation list;
// the translations dialog applies it on Save. The string forms are what
// stored settings and the stream's own reader hold: keep them byte-exact.
#pragma once

#include "ui/zidebinding.h"

#include <QDialog>
#include <QStringList>

class ProcessStream;

namespace Ui {
class ZideTransFamilyDialog;
}

class ZideTransFamilyDialog : public QDialog
{
    Q_OBJECT
public:
    enum Kind { RemoveL2, LegacyToMsm, MsmToLegacy };

    ZideTransFamilyDialog(Kind kind, QWidget *parent = nullptr);
    ~ZideTransFamilyDialog() override;

    static QString keywordOf(Kind kind);

    void setProcessStream(ProcessStream *stream, const ZideBinding::Lookup &lookup);
    Kind kind() const { return m_kind; }
    // Reads a setting string into the form; false when it was not the
    // translation's own (the default was read instead).
    bool useSetting(const QString &setting);
    // The setting string of the form, which replaces the translation's
    // string in the working list.
    QString makeSetting();

    QStringList getTransList();
    bool isActiveChecked() const;
    void setActiveChecked(bool on);
    bool isActiveEnabled() const;
    QString getMsmType() const;
    int getLegacyType() const;
    QString warningText() const;

private slots:
    void on_btCancel_clicked();
    void on_btSave_clicked();

private:
    QString className() const;

    Ui::ZideTransFamilyDialog *ui;
    Kind m_kind;
    ZideBinding m_binding;
    QStringList m_list;
    QString m_setting;
};
