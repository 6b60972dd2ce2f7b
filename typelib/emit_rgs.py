"""Writes the registry scripts: the AppID script and one per class, in the
standard form or the sign-in form."""

from idl_rules import CLASS_TRAITS, SIGN_IN_FORM, APPID_SCRIPT


def appid_script():
    return """HKCR
{
	NoRemove AppID
	{
		'%APPID%' = s 'QuillpostObj'
		'QuillpostObj.DLL'
		{
			val AppID = s '%APPID%'
		}
	}
}
"""


def class_script(cls, libid):
    sign_in = cls.name in SIGN_IN_FORM
    title = f"{cls.name} {'class' if sign_in else 'Class'}"
    clsid = "{" + cls.uuid.upper() + "}"
    progid = f"QuillpostObj.{cls.name}.1"
    independent = f"QuillpostObj.{cls.name}"
    independent_clsid = "" if sign_in else f"\t\tCLSID = s '{clsid}'\n"
    version = "\t\t\tVersion = s '1.0'\n" if sign_in else ""
    return f"""HKCR
{{
	'{progid}' = s '{title}'
	{{
		CLSID = s '{clsid}'
	}}
	'{independent}' = s '{title}'
	{{
{independent_clsid}		CurVer = s '{progid}'
	}}
	NoRemove CLSID
	{{
		ForceRemove '{clsid}' = s '{title}'
		{{
			ProgID = s '{progid}'
			VersionIndependentProgID = s '{independent}'
			ForceRemove Programmable
			InprocServer32 = s '%MODULE%'
			{{
				val ThreadingModel = s 'Apartment'
			}}
			TypeLib = s '{{{libid.upper()}}}'
{version}		}}
	}}
}}
"""


def scripts(lib):
    """(resource id, text) for the AppID script and every class."""
    result = [(APPID_SCRIPT, appid_script())]
    for cls in lib.coclasses:
        result.append((CLASS_TRAITS[cls.name][0], class_script(cls, lib.uuid)))
    return sorted(result)
