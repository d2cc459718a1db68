#pragma once

#include <QLabel>

// A line that appears now and then to tell the user something new. Screen readers see
// it as a notification, which they read out as it appears, where static text is only
// read when asked for.
class NoticeLabel : public QLabel
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NoticeLabel)

public:
    explicit NoticeLabel(QWidget *parent = nullptr);
    ~NoticeLabel() override;
};
