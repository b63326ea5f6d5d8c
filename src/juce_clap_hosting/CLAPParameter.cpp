/*
 * Reads, sets and converts one plug-in parameter in the plug-in's own units, by asking the
 * plug-in's params table. A value set by the host is kept here as well as sent through the setter.
 */
#include "juce_clap_hosting/CLAPPluginInstance.h"

namespace juce
{
CLAPPluginInstance::CLAPParameter::CLAPParameter (const clap_param_info_t& infoToUse, const clap_plugin_params_t* paramsToUse,
                                                  const clap_plugin_t* pluginToUse, Setter setterToUse)
    : info (infoToUse), params (paramsToUse), plugin (pluginToUse), setter (std::move (setterToUse))
{
}

float CLAPPluginInstance::CLAPParameter::getValue() const
{
    // The kept value wins, because the setter may only queue the change and the plug-in would
    // still report the old one.
    if (valueSetByHost.has_value())
        return (float) *valueSetByHost;
    if (params != nullptr && params->get_value != nullptr)
    {
        double value = 0.0;
        params->get_value (plugin, info.id, &value);
        return (float) value;
    }
    return (float) info.default_value;
}

void CLAPPluginInstance::CLAPParameter::setValue (float newValue)
{
    valueSetByHost = (double) newValue;
    setter (info.id, info.cookie, (double) newValue);
}

String CLAPPluginInstance::CLAPParameter::getText (float value, int maximumStringLength) const
{
    if (params == nullptr || params->value_to_text == nullptr || maximumStringLength <= 0)
        return {};
    // One zeroed byte more than the capacity told to the plug-in: for 16 characters the buffer has
    // 17 bytes, and index 16 always ends the text.
    HeapBlock<char> buffer ((size_t) maximumStringLength + 1, true);
    params->value_to_text (plugin, info.id, (double) value, buffer.get(), (uint32_t) maximumStringLength);
    buffer[maximumStringLength] = 0;   // a plug-in that fills the whole capacity leaves no terminator
    return String::fromUTF8 (buffer.get()).substring (0, maximumStringLength);
}

float CLAPPluginInstance::CLAPParameter::getValueForText (const String& text) const
{
    if (params != nullptr && params->text_to_value != nullptr)
    {
        double value = 0.0;
        params->text_to_value (plugin, info.id, text.toRawUTF8(), &value);
        return (float) value;
    }
    // Without a converter the text is ignored and the parameter stays where it is.
    return getValue();
}
} // namespace juce
