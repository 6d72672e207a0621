#pragma once

#include <QHash>
#include <QObject>

// Finds a connected board and flashes firmware onto it.
// So far it carries the names a page chooses firmware by; the flashing
// flow is still to come.
class FirmwareUpgradeController : public QObject
{
    Q_OBJECT

public:
    enum AutoPilotStackType_t {
        AutoPilotStackPX4,
        AutoPilotStackAPM,
        PX4FlowPX4,
        PX4FlowAPM,
        SiKRadio,
        SingleFirmwareMode
    };
    Q_ENUM(AutoPilotStackType_t)

    enum FirmwareBuildType_t {
        StableFirmware,
        BetaFirmware,
        DeveloperFirmware,
        CustomFirmware
    };
    Q_ENUM(FirmwareBuildType_t)

    enum FirmwareVehicleType_t {
        CopterFirmware,
        HeliFirmware,
        PlaneFirmware,
        RoverFirmware,
        SubFirmware,
        DefaultVehicleFirmware
    };
    Q_ENUM(FirmwareVehicleType_t)

    // Names one downloadable firmware.
    struct FirmwareSelection {
        AutoPilotStackType_t stack = AutoPilotStackPX4;
        FirmwareBuildType_t buildType = StableFirmware;
        FirmwareVehicleType_t vehicleType = DefaultVehicleFirmware;

        bool operator==(const FirmwareSelection& other) const
        {
            return stack == other.stack && buildType == other.buildType && vehicleType == other.vehicleType;
        }
    };

    explicit FirmwareUpgradeController(QObject* parent = nullptr)
        : QObject(parent)
    {
    }
};

inline uint qHash(const FirmwareUpgradeController::FirmwareSelection& selection, uint seed = 0)
{
    return ::qHash((static_cast<uint>(selection.stack) << 16) | (static_cast<uint>(selection.buildType) << 8)
                       | static_cast<uint>(selection.vehicleType),
                   seed);
}
