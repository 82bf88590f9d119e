// The program's number fields: they track the keyboard, read a typed comma as the decimal
// point, show no group separators, take a typed value beyond their range as the nearest
// bound and keep their last value when emptied.
#pragma once

#include <QDoubleSpinBox>
#include <QSpinBox>

class TSpinEdit : public QSpinBox {
  Q_OBJECT
 public:
  explicit TSpinEdit(QWidget* parent = nullptr);
  QValidator::State validate(QString& input, int& pos) const override;
  void fixup(QString& input) const override;
};

class TDecimalSpinEdit : public QDoubleSpinBox {
  Q_OBJECT
 public:
  explicit TDecimalSpinEdit(QWidget* parent = nullptr);
  QValidator::State validate(QString& input, int& pos) const override;
  void fixup(QString& input) const override;
  double valueFromText(const QString& text) const override;
};
