#pragma once

// Answers the modal dialogs and message boxes of a flow from a timer, as a user would.
#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

// Answers the next modal dialog or message box: `act` gets it once it is shown. Every modal window
// that is shown is recorded, also one that closes again before the timer comes round.
class Answer : public QObject {
public:
    explicit Answer(std::function<void(QWidget*)> act) : act_(std::move(act)) {
        qApp->installEventFilter(this);
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal == lastActed_)
                return;
            lastActed_ = modal;
            record(modal);
            act_(modal);
        });
        timer_.start();
    }
    ~Answer() override { qApp->removeEventFilter(this); }
    int count() const { return titles_.size(); }
    const QStringList& titles() const { return titles_; }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (w->isWindow() && w->windowModality() != Qt::NonModal)
                record(w);
        }
        return false;
    }

private:
    void record(QWidget* w) {
        for (const auto& seen : recorded_)
            if (seen == w)
                return;
        recorded_.append(w);
        titles_.append(w->windowTitle());
    }

    std::function<void(QWidget*)> act_;
    QTimer timer_;
    QPointer<QWidget> lastActed_;  // a dialog made at a freed one's address still counts as new
    QList<QPointer<QWidget>> recorded_;
    QStringList titles_;
};

inline void ClickButton(QWidget* w, const QString& text) {
    for (auto* b : w->findChildren<QAbstractButton*>())
        if (b->text() == text) {
            b->click();
            return;
        }
    ADD_FAILURE() << "no button " << text.toStdString();
}

// Clicks the button of the active modal window whenever its title is `title`, also a window first shown
// under another title (a delete's progress dialog that stays open with its outcome).
class ClickWhenTitled {
public:
    ClickWhenTitled(const QString& title, const QString& button) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [title, button] {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal && modal->windowTitle() == title)
                ClickButton(modal, button);
        });
        timer_.start();
    }

private:
    QTimer timer_;
};
