#pragma once

#include <QLoggingCategory>
#include <QString>

Q_DECLARE_LOGGING_CATEGORY(PX4AirframeLoaderLog)

class AirframeCatalogue;

// Reads the PX4 airframe metadata into the airframe catalogue, once per run.
class PX4AirframeLoader
{
public:
    // cachedFile: the metadata a flashed PX4 image left beside the settings,
    // empty while the unit tests run. A cached file that is not read whole
    // is set aside for the built-in file.
    void loadAirframeMetaData(const QString& cachedFile);

    // The cached file when there is one; else the built-in file.
    static QString metaDataFile(const QString& cachedFile);
    // Adds the file's airframes to the catalogue; true when the whole
    // document was read. A failure is logged and keeps what came before it.
    static bool load(const QString& path, AirframeCatalogue& catalogue);
};
