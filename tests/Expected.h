#pragma once

// What the tests expect the program to show and keep, written down once, literally, as a
// user or the game sees it: never taken from the program's own code.

#include <QString>

namespace expected {

// Messages.
inline const QString kWritten = QStringLiteral("データを書き換えました。");
inline const QString kExitQuestion = QStringLiteral("作業を終了しますか？");
inline const QString kWriteError = QStringLiteral("ｽﾄﾘｰﾑへの書き込みｴﾗｰ");
inline const QString kChangedQuestion =
    QStringLiteral("ファイルは読み込んだ後で変更されています。上書きしますか？");
inline const QString kNoBackupQuestion =
    QStringLiteral("バックアップを作成できませんでした。バックアップなしで書き込みますか？");
inline const QString kTypedQuestion =
    QStringLiteral("入力した値はまだ書き込まれていません。破棄して開きますか？");
// With the file's name for %1.
inline const QString kCannotOpen = QStringLiteral("ﾌｧｲﾙ %1 は開けません");
inline const QString kCannotCreate = QStringLiteral("ﾌｧｲﾙ %1 を作成できません");
// With the text for %1; the window's exception display adds the final ".".
inline const QString kNotANumber = QStringLiteral("'%1' は整数ではありません");
inline const QString kFundsInvalid =
    QStringLiteral("値が無効です。有効値は（0～2000000000）です。");
inline const QString kPopulationInvalid =
    QStringLiteral("値が無効です。有効値は（0～99999999）です。");

// Buttons and titles.
inline const QString kYes = QStringLiteral("はい(&Y)");
inline const QString kNo = QStringLiteral("いいえ(&N)");
inline const QString kMainTitle = QStringLiteral("ザ・クィルマー");
inline const QString kRangeTitle = QStringLiteral("入力確認");
inline const QString kConfirmTitle = QStringLiteral("確認");

// Where the windows keep their placement.
inline const QString kUnit1Key = QStringLiteral("SOFTWARE\\VEK\\QUILLMAR\\UNIT1");
inline const QString kAboutmanKey = QStringLiteral("SOFTWARE\\VEK\\QUILLMAR\\Aboutman");

// Where a save keeps its two fields (32-bit little-endian), and their ranges.
constexpr int kFundsOffset = 25960;
constexpr int kPopulationOffset = 27032;
constexpr int kFundsMost = 2000000000;
constexpr int kPopulationMost = 99999999;

} // namespace expected
