import QtQuick

// The text element of every region. Plain text always: labels show user-typed names.
Text {
    textFormat: Text.PlainText
    horizontalAlignment: Text.AlignLeft
    verticalAlignment: Text.AlignVCenter
    wrapMode: Text.NoWrap
    elide: Text.ElideNone
    color: styleColors.text
    Accessible.role: Accessible.StaticText
    Accessible.name: text

    SystemPalette { id: styleColors; colorGroup: SystemPalette.Active }
}
