// Material lookup of a hit record.
#include "scene/intersection.h"

#include "scene/scene_element.h"

const Material& Intersection::getMaterial() const {
    return material ? *material : object->getMaterial();
}
