#pragma once

// Answers the modal dialogs and message boxes of a flow from a timer, as a user would.
#include <QAbstractButton>
#include <QApplication>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>

// Answers the next modal dialog or message box: `act` gets it once it is shown.
class Answer {
public:
    explicit Answer(std::function<void(QWidget*)> act) : act_(std::move(act)) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || modal == last_)
                return;
            last_ = modal;
            ++count_;
            titles_.append(modal->windowTitle());
            act_(modal);
        });
        timer_.start();
    }
    int count() const { return count_; }
    const QStringList& titles() const { return titles_; }

private:
    std::function<void(QWidget*)> act_;
    QTimer timer_;
    QWidget* last_ = nullptr;
    int count_ = 0;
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
