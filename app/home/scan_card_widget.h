/*
 * ScanCardConfig carries every text and switch the card shows; the owner sets the variant, then
 * passes a config to setConfig for a full rebuild or to updateTexts for a text-only refresh. The
 * card reports a click through scanRequested, or through primaryButtonOverrideClicked while the
 * override flag is set. Accessors hand out the child widgets so the owner can reach them directly.
 */
#pragma once

// One of the two large cards of the home page: icon, title, description, the source chooser (directory
// selector or a plain combo box), file-type pills and the primary button. The card paints its own
// rounded gradient background by its variant ("local" or "cloud").
#include <QString>
#include <QStringList>
#include <QWidget>

class PillButtonGroup;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class ScanDirectorySelector;

struct ScanCardConfig {
    QString title;
    QString description;
    QString iconPath;
    QString pathsLabel;
    // Becomes the only combo item, and only when useDirectorySelector is false.
    QString comboText;
    // Passed to the directory selector only when useDirectorySelector is true.
    QStringList directories;
    QString buttonText;
    QStringList filterNames;
    // Initial pill index for setConfig; updateTexts ignores it and keeps the current selection.
    int filterIndex = 0;
    // Adds the cloud look even when the variant is not "cloud"; drops still work then, because the
    // drop checks look only at the variant and the selector mode.
    bool cloudStyle = false;
    bool useDirectorySelector = true;
};

class ScanCardWidget : public QWidget {
    Q_OBJECT
public:
    explicit ScanCardWidget(QWidget* parent = nullptr);

    // A plain store with no restyle: the look changes at the next setConfig, while the drag checks
    // read it on every event.
    void setVariant(const QString& variant) { m_variant = variant; }
    QString variant() const { return m_variant; }
    void setConfig(const ScanCardConfig& config);
    void updateTexts(const ScanCardConfig& config);
    // While set, clicks emit primaryButtonOverrideClicked and updateTexts leaves the button text
    // alone.
    void setPrimaryButtonOverride(bool on) { m_primaryButtonOverride = on; }

    ScanDirectorySelector* directorySelector() const { return m_directorySelector; }
    PillButtonGroup* filterGroup() const { return m_filterGroup; }
    QPushButton* primaryButton() const { return m_primaryButton; }
    QComboBox* comboBox() const { return m_comboBox; }
    QLabel* titleLabel() const { return m_titleLabel; }
    QString sourceText() const;

signals:
    // scanType is the variant string, filterType may be empty, and sourceText is either the joined
    // directories or the combo text.
    void scanRequested(QString scanType, QString filterType, QString sourceText);
    void primaryButtonOverrideClicked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void onPrimaryButtonClicked();
    void applyVariantStyle(const ScanCardConfig& config);
    bool isCloudCard() const;
    void setDragHover(bool on);

    QString m_variant;
    QLabel* m_iconLabel = nullptr;
    QLabel* m_titleLabel = nullptr;
    QLabel* m_descriptionLabel = nullptr;
    QLabel* m_comboLabel = nullptr;
    QComboBox* m_comboBox = nullptr;
    ScanDirectorySelector* m_directorySelector = nullptr;
    PillButtonGroup* m_filterGroup = nullptr;
    QPushButton* m_primaryButton = nullptr;
    QFrame* m_iconFrame = nullptr;
    bool m_primaryButtonOverride = false;
};
