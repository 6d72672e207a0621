import QtQuick 2.15

// A selector or other control behind its label, lined up with the fields.
Row {
    id: row

    property string label
    property int labelWidth: 80
    default property alias content: holder.data

    spacing: 8

    VkText {
        width: row.labelWidth
        height: holder.height
        verticalAlignment: Text.AlignVCenter
        text: row.label
    }

    Item {
        id: holder
        width: childrenRect.width
        height: childrenRect.height
    }
}
