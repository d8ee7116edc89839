/*
 * Gives the deep link source's virtual destructor its out-of-line definition.
 */
#include "platform/deep_link_source.h"

DeepLinkSource::~DeepLinkSource() = default;
