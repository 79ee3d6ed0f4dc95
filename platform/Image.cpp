/*
 * Forwards reads of image handles to the backend object they hold.
 */
#include "platform/Image.h"

namespace platform {

std::optional<Bytes> ImageRepresentation::representationUsingType(BitmapFileType type) const
{
    return impl_ ? impl_->representationUsingType(type) : std::nullopt;
}

std::vector<ImageRepresentation> Image::representations() const
{
    std::vector<ImageRepresentation> result;
    // The backend returns its list by value and the loop keeps it alive, so the pointers can be
    // moved out.
    if (impl_)
        for (auto& representation : impl_->representations())
            result.emplace_back(std::move(representation));
    return result;
}

} // namespace platform
