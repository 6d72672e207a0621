import QtQuick 2.15

// A number or text field behind its label, as the panels lay out their inputs.
Row {
    id: row

    property string label
    property int labelWidth: 80
    property int fieldWidth: 200
    property alias text: input.text
    property alias placeholderText: input.placeholderText
    property alias input: input

    signal editingFinished()

    spacing: 8

    VkText {
        width: row.labelWidth
        height: input.height
        verticalAlignment: Text.AlignVCenter
        text: row.label
    }

    VkField {
        id: input
        width: row.fieldWidth
        onEditingFinished: row.editingFinished()
    }
}
