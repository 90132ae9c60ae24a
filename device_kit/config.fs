# The configuration file's owner and mode on the vendor partition: it holds SSID_PWD, so only
# the modules' group reads it. The device tree adds this file to TARGET_FS_CONFIG_GEN.

[vendor/etc/zamto_os.conf]
mode: 0640
user: AID_ROOT
group: AID_GPS
caps: 0
