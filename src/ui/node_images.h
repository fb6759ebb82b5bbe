// The small pictures of the uses tree's nodes.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace morvia::ui {

// The picture of an image index (a group, an imported address, an imported
// type, a unit, a unit not found); a transparent one for any other index.
QPixmap NodePixmap(int Index);
// An icon showing Image normally and Selected when the node is selected.
QIcon NodeIcon(int Image, int Selected);

}  // namespace morvia::ui
