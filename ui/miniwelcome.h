#pragma once

#include <QWidget>

#include <memory>

namespace Ui { class MiniWelcomeClass; }

// The first page: one picture that carries all of its words.
class MiniWelcome : public QWidget
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(MiniWelcome)

public:
    explicit MiniWelcome(QWidget *parent = nullptr);
    ~MiniWelcome() override;

private:
    std::unique_ptr<Ui::MiniWelcomeClass> ui;
};
